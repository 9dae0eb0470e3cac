// Inflating a request's body with zlib, bounded; reading Accept-Encoding; gzip.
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

std::string trimmed(const std::string& word) {
  const std::size_t first = word.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  return word.substr(first, word.find_last_not_of(" \t") - first + 1);
}

// A quality value ("1", "0.5", "0.000") in thousandths; 0 for anything else, which then
// accepts nothing.
int thousandths(const std::string& value) {
  if (value.empty() || value.size() > 5 || (value[0] != '0' && value[0] != '1'))
    return 0;
  int q = (value[0] - '0') * 1000;
  if (value.size() > 1) {
    if (value[1] != '.')
      return 0;
    int scale = 100;
    for (std::size_t i = 2; i < value.size(); ++i, scale /= 10) {
      if (!std::isdigit(static_cast<unsigned char>(value[i])))
        return 0;
      q += (value[i] - '0') * scale;
    }
  }
  return std::min(q, 1000);
}

// gzip or zlib data (told apart by its first bytes) inflated into at most limit bytes. gzip
// members one after another are one body; any other bytes after the data's end are not data.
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
  for (;;) {
    if (rc == Z_STREAM_END) {
      if (z.avail_in == 0)
        break;
      if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B || inflateReset(&z) != Z_OK) {
        result = Decoded::BAD_DATA;
        break;
      }
    }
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

bool accepts_gzip(const std::string& acceptEncoding) {
  // Each element: a coding, then parameters after ";", of which "q" is the quality.
  int gzipQuality = -1, anyQuality = -1;  // in thousandths; -1 when not named
  std::size_t at = 0;
  while (at <= acceptEncoding.size()) {
    std::size_t end = acceptEncoding.find(',', at);
    if (end == std::string::npos)
      end = acceptEncoding.size();
    const std::string element = lower(acceptEncoding.substr(at, end - at));
    at = end + 1;
    const std::size_t semicolon = element.find(';');
    const std::string coding = trimmed(element.substr(0, semicolon));
    int quality = 1000;
    if (semicolon != std::string::npos) {
      const std::string parameter = element.substr(semicolon + 1);
      const std::size_t equals = parameter.find('=');
      if (equals != std::string::npos && trimmed(parameter.substr(0, equals)) == "q")
        quality = thousandths(trimmed(parameter.substr(equals + 1)));
    }
    if (coding == "gzip" || coding == "x-gzip")
      gzipQuality = std::max(gzipQuality, quality);
    else if (coding == "*")
      anyQuality = std::max(anyQuality, quality);
  }
  return gzipQuality >= 0 ? gzipQuality > 0 : anyQuality > 0;
}

std::string gzip(const std::string& body, int level) {
  z_stream z{};
  // Window bits 15 + 16: the gzip wrapper.
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return "";
  std::string out(deflateBound(&z, uLong(body.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  z.avail_in = uInt(body.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

}  // namespace Server
