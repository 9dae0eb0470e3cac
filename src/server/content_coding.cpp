// Inflating a request's body with zlib, bounded.
#include "server/content_coding.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>

namespace Server {

namespace {

std::string lower(const std::string& word) {
  std::string out = word;
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// gzip or zlib data (told apart by its first bytes) inflated into at most limit bytes.
Decoded inflate_bounded(std::string& body, std::size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK)
    return Decoded::BAD_DATA;
  std::string out;
  char buffer[16384];
  z.next_in = reinterpret_cast<Bytef*>(body.data());
  z.avail_in = uInt(body.size());
  int rc = Z_OK;
  Decoded result = Decoded::OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      result = Decoded::BAD_DATA;  // also data that ends before its stream does
      break;
    }
    const std::size_t n = sizeof buffer - z.avail_out;
    if (out.size() + n > limit) {
      result = Decoded::TOO_LARGE;
      break;
    }
    out.append(buffer, n);
    if (rc == Z_OK && n == 0 && z.avail_in == 0) {
      result = Decoded::BAD_DATA;
      break;
    }
  }
  inflateEnd(&z);
  if (result == Decoded::OK)
    body = std::move(out);
  return result;
}

}  // namespace

Decoded decode_content(const std::string& coding, std::string& body, std::size_t limit) {
  const std::string c = lower(coding);
  if (c.empty() || c == "identity")
    return body.size() > limit ? Decoded::TOO_LARGE : Decoded::OK;
  if (c == "gzip" || c == "x-gzip" || c == "deflate")
    return inflate_bounded(body, limit);
  return Decoded::UNKNOWN_CODING;
}

}  // namespace Server
