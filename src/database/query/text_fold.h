// Texts of the tags as header conditions compare them: read as the "headers" answer shows
// them (valid UTF-8 kept, every other byte a Latin-1 character) and in lower case, for the
// letters of ASCII, of Latin-1 and of Latin Extended-A (U+0100..U+017F, the accented
// letters of the European languages that Latin-1 lacks: "Ł", "Š", "Ő"...). Letters of
// other scripts are kept as they are.
#ifndef VELTRANE_DATABASE_QUERY_TEXT_FOLD_H
#define VELTRANE_DATABASE_QUERY_TEXT_FOLD_H

#include <string>
#include <string_view>

namespace Trovik {

// True when every byte is ASCII (the text reads the same in UTF-8 and Latin-1).
bool is_ascii(std::string_view bytes);

// Writes the folded text of bytes, in UTF-8, to out (replacing what it held).
void fold_case(std::string_view bytes, std::string& out);

}  // namespace Trovik

#endif
