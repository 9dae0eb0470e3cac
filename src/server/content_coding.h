// Content codings with zlib. A request's body (Content-Encoding): gzip and deflate are
// inflated, never past the body's bound, so a small body that would inflate to gigabytes
// is refused after the bound's worth of work. An answer: gzip where the client accepts it
// (Accept-Encoding) and where it pays.
#ifndef VELTRANE_SERVER_CONTENT_CODING_H
#define VELTRANE_SERVER_CONTENT_CODING_H

#include <cstddef>
#include <string>

namespace Server {

enum class Decoded { OK, TOO_LARGE, BAD_DATA, UNKNOWN_CODING };

// Decodes body in place as coding ("" or "identity": as it is) names it, into at most
// limit bytes.
Decoded decode_content(const std::string& coding, std::string& body, std::size_t limit);

// Whether an Accept-Encoding value accepts gzip: "gzip" (or "x-gzip", or "*" when gzip is
// not named) with a quality above 0; case and spaces as HTTP allows.
bool accepts_gzip(const std::string& acceptEncoding);

// The gzip data of body at a zlib level (1 fast to 9 small); empty when zlib fails.
std::string gzip(const std::string& body, int level);

// Answers below this many bytes go as they are: they take one TCP segment either way, and
// the compressor's set-up costs more than the bytes saved.
constexpr std::size_t GzipFrom = 1400;

}  // namespace Server

#endif
