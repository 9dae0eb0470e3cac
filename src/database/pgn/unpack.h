// PGN text that "make" cannot map as it is: a packed file (.gz, .bz2, .xz, .zst, as game
// sites publish their dumps) or standard input. Its text is written once to a PGN file
// beside it, which "make" then reads as any other (the database's offsets and "games"
// refer to that text). A file of that name that is already there is never overwritten:
// when it holds the same text it is used as it is, else "make" is refused. A truncated or
// damaged packed file, or a text that cannot be written, leaves no PGN file behind.
#ifndef VELTRANE_DATABASE_PGN_UNPACK_H
#define VELTRANE_DATABASE_PGN_UNPACK_H

#include <string>

namespace Trovik::Pgn {

enum class Packing { NONE, GZIP, BZIP2, XZ, ZSTD };

// The packing of a file by its name's suffix.
Packing packing_of(const std::string& name);

// The PGN file beside a packed one: its name without the packing's suffix, with ".pgn"
// added when what is left does not end so ("games.pgn.zst", "games.gz": "games.pgn").
std::string unpacked_name(const std::string& name);

// Writes the text of `source` (packed as `packing`; standard input when source is "-")
// to the PGN file `target`, or finds it there already. Prints what it does on standard
// error, with a progress line when `showProgress`. False, with the message in `error`,
// when the text could not be read or written or another file has the target's name.
bool unpack(const std::string& source, Packing packing, const std::string& target,
            bool showProgress, std::string& error);

}  // namespace Trovik::Pgn

#endif
