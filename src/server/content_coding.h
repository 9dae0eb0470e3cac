// The content coding of a request's body (Content-Encoding): gzip and deflate are
// inflated with zlib, never past the body's bound, so a small body that would inflate to
// gigabytes is refused after the bound's worth of work.
#ifndef VELTRANE_SERVER_CONTENT_CODING_H
#define VELTRANE_SERVER_CONTENT_CODING_H

#include <cstddef>
#include <string>

namespace Server {

enum class Decoded { OK, TOO_LARGE, BAD_DATA, UNKNOWN_CODING };

// Decodes body in place as coding ("" or "identity": as it is) names it, into at most
// limit bytes.
Decoded decode_content(const std::string& coding, std::string& body, std::size_t limit);

}  // namespace Server

#endif
