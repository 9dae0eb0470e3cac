// Whom the server answers: a request's Host must name the address served (with its
// port), or a localhost name when that address is a loopback one, so that a web page
// whose name was pointed at this machine (DNS rebinding) is refused; a request sent by a
// page of another origin may not post queries, unless that origin was allowed
// (--allow-origin). A browser's own preflight (OPTIONS) learns the same.
#ifndef VELTRANE_SERVER_REQUEST_CHECKS_H
#define VELTRANE_SERVER_REQUEST_CHECKS_H

#include <string>
#include <vector>

#include "server/http_server.h"

namespace Server {

struct Served {
  std::string address;  // as listened on: "127.0.0.1", "::1", "0.0.0.0", "::"
  int port = 0;
  std::vector<std::string> allowedOrigins;  // "http://host:port", as given
};

// Splits "name", "name:port", "[v6]" or "[v6]:port" into the name (without brackets,
// lower case) and the port (`fallback` when none is given); false when it is none of them.
bool split_host(const std::string& text, int fallback, std::string& name, int& port);

// True when a request with this Host header is meant for the server.
bool host_allowed(const Served& served, const std::string& host);

enum class OriginKind { NONE, SAME, ALLOWED, FOREIGN };

// The Origin header's kind: absent, the served origin itself, one allowed, or another.
OriginKind origin_kind(const Served& served, const std::string& origin);

// The kind of page a request comes from: its Origin's kind, or FOREIGN without an Origin
// when the browser says the page is of another site (Sec-Fetch-Site, sent also where no
// Origin is, as for an image's address).
OriginKind page_kind(const Served& served, const Request& r);

// The text with each invalid UTF-8 sequence replaced by U+FFFD, for bodies sent under
// "charset=utf-8".
std::string valid_utf8(const std::string& text);

// A plain text answer of that status (the text and a line feed, as valid UTF-8).
Answer text_answer(int status, const std::string& text);

}  // namespace Server

#endif
