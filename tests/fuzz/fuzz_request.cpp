// Fuzz target: what the server reads from a request before routing it. The input is a
// Host header, an Origin header and a body, split at the first two line feeds: the checks
// never fail on them (the Host line is also read as an Accept-Encoding and a Sec-Fetch-Site),
// text made valid UTF-8 stays as it is when made valid again, a body inflated under a bound
// never exceeds it, a body gzipped for an answer inflates back to itself, also as two
// members, and gzip data followed by other bytes (the Origin line) is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "server/content_coding.h"
#include "server/request_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  const std::size_t second = first == std::string::npos ? first : input.find('\n', first + 1);
  const std::string host = input.substr(0, first);
  const std::string origin = first == std::string::npos ? "" : input.substr(first + 1, second - first - 1);
  const std::string body = second == std::string::npos ? "" : input.substr(second + 1);
  for (const char* address : {"127.0.0.1", "::1", "0.0.0.0", "192.0.2.7"}) {
    const Server::Served served{address, 8480, {"http://friend.example:3000"}};
    Server::host_allowed(served, host);
    Server::origin_kind(served, origin);
  }
  std::string name;
  int port = 0;
  if (Server::split_host(host, 80, name, port) && (port < 0 || port > 65535))
    std::abort();
  const std::string valid = Server::valid_utf8(input);
  if (Server::valid_utf8(valid) != valid)
    std::abort();
  for (const char* coding : {"gzip", "deflate", "identity", "br"}) {
    std::string decoded = body;
    if (Server::decode_content(coding, decoded, 4096) == Server::Decoded::OK && decoded.size() > 4096)
      std::abort();
  }
  Server::accepts_gzip(host);
  std::string packed = Server::gzip(body, 1);
  const std::string member = packed;
  if (Server::decode_content("gzip", packed, body.size()) != Server::Decoded::OK || packed != body)
    std::abort();
  std::string twice = member + member;  // two members are one body
  if (Server::decode_content("gzip", twice, 2 * body.size()) != Server::Decoded::OK || twice != body + body)
    std::abort();
  std::string trailed = member + origin;  // bytes after the end that start no member
  if (!origin.empty() && origin.rfind("\x1F\x8B", 0) != 0 &&
      Server::decode_content("gzip", trailed, body.size() + origin.size()) != Server::Decoded::BAD_DATA)
    std::abort();
  Server::Request request;
  request.origin = origin;
  request.fetchSite = host;
  Server::page_kind(Server::Served{"127.0.0.1", 8480, {}}, request);
  return 0;
}
