// Host and Origin names, matched against the address served.
#include "server/request_checks.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace Server {

namespace {

std::string lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes past 0x7F would be where char is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool is_loopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "localhost";
}

bool is_wildcard(const std::string& address) { return address == "0.0.0.0" || address == "::"; }

// A name made of IP digits and separators only: an address, not a name that DNS gives.
bool is_literal(const std::string& name) {
  if (name.find(':') != std::string::npos)
    return name.find_first_not_of("0123456789abcdef:.") == std::string::npos;
  return !name.empty() && name.find_first_not_of("0123456789.") == std::string::npos &&
         std::count(name.begin(), name.end(), '.') == 3;
}

bool name_served(const Served& served, const std::string& name) {
  if (name == lower(served.address))
    return true;
  if ((is_loopback(served.address) || is_wildcard(served.address)) &&
      (name == "localhost" || name == "127.0.0.1" || name == "::1"))
    return true;
  return is_wildcard(served.address) && is_literal(name);
}

}  // namespace

// The name and port may be written even when the result is false, so use them only after true.
// "[::1]:8480" leaves "::1" as name and ":8480" as rest; a bare "::1" is cut at its first colon,
// so its name is empty and it fails.
bool split_host(const std::string& text, int fallback, std::string& name, int& port) {
  std::string rest;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos)
      return false;
    name = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else {
    const std::size_t colon = text.find(':');
    name = text.substr(0, colon);
    rest = colon == std::string::npos ? "" : text.substr(colon);
  }
  if (name.empty() || name.find_first_of(" \t/@[]") != std::string::npos)
    return false;
  name = lower(name);
  if (rest.empty()) {
    port = fallback;
    return true;
  }
  // One colon and one to five digits: the length limit keeps atoi within int, at most 99999,
  // before the range test.
  if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6 ||
      rest.find_first_not_of("0123456789", 1) != std::string::npos)
    return false;
  port = std::atoi(rest.c_str() + 1);
  return port <= 65535;
}

bool host_allowed(const Served& served, const std::string& host) {
  std::string name;
  int port = 0;
  return split_host(host, 80, name, port) && port == served.port && name_served(served, name);
}

OriginKind origin_kind(const Served& served, const std::string& origin) {
  if (origin.empty())
    return OriginKind::NONE;
  const std::string o = lower(origin);
  for (const std::string& allowed : served.allowedOrigins)
    if (o == lower(allowed))
      return OriginKind::ALLOWED;
  const std::string scheme = "http://";
  std::string name;
  int port = 0;
  if (o.rfind(scheme, 0) == 0 && split_host(o.substr(scheme.size()), 80, name, port) &&
      port == served.port && name_served(served, name))
    return OriginKind::SAME;
  return OriginKind::FOREIGN;
}

OriginKind page_kind(const Served& served, const Request& r) {
  const OriginKind kind = origin_kind(served, r.origin);
  if (kind == OriginKind::NONE && (lower(r.fetchSite) == "cross-site" || lower(r.fetchSite) == "same-site"))
    return OriginKind::FOREIGN;
  return kind;
}

std::string valid_utf8(const std::string& text) {
  std::string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = len > 0 && i + len <= n;
    // The length test above must come first: a false ok keeps this loop from reading past the end.
    for (std::size_t k = 1; ok && k < len; ++k)
      ok = (s[i + k] & 0xC0) == 0x80;
    if (ok && len > 1) {
      // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
      std::uint32_t cp = c & (0x7F >> len);
      // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
      for (std::size_t k = 1; k < len; ++k)
        cp = (cp << 6) | (s[i + k] & 0x3F);
      // Indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes need, so it is
      // refused.
      static const std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
      ok = cp >= Least[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    }
    if (ok) {
      out.append(text, i, len);
      i += len;
    } else {
      // Only one byte is skipped, so a good character after a broken lead byte survives: C3 41
      // gives U+FFFD and "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

Answer text_answer(int status, const std::string& text) {
  Answer a;
  a.status = status;
  a.type = "text/plain; charset=utf-8";
  a.body = valid_utf8(text + "\n");
  return a;
}

}  // namespace Server
