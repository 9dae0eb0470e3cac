// Finding a request's connection among the process's open files, and watching it.
#include "server/connection.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>

namespace Server {

namespace {

// The text form and port of a socket address; false for other families.
bool address_of(const sockaddr_storage& a, std::string& text, int& port) {
  char buf[INET6_ADDRSTRLEN];
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    port = ntohs(v4.sin_port);
    text = inet_ntop(AF_INET, &v4.sin_addr, buf, sizeof buf) ? buf : "";
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    port = ntohs(v6.sin6_port);
    text = inet_ntop(AF_INET6, &v6.sin6_addr, buf, sizeof buf) ? buf : "";
  } else
    return false;
  return true;
}

// True when fd is a socket from localPort to remoteAddr:remotePort.
bool connects(int fd, const std::string& remoteAddr, int remotePort, int localPort) {
  sockaddr_storage local{}, peer{};
  socklen_t localSize = sizeof local, peerSize = sizeof peer;
  // Descriptors that are not sockets fail the first call, and listening or unconnected sockets
  // fail the second, so none of them can match.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
      getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
    return false;
  std::string localText, peerText;
  int lport = 0, pport = 0;
  // The peer is compared as text, so remoteAddr has to be spelled the way inet_ntop prints it.
  return address_of(local, localText, lport) && address_of(peer, peerText, pport) &&
         lport == localPort && pport == remotePort && peerText == remoteAddr;
}

}  // namespace

int connection_socket(const std::string& remoteAddr, int remotePort, int localPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir)
    return -1;
  int found = -1;
  while (const dirent* e = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    // The entries "." and ".." hold no number and are skipped, as is the descriptor that opendir
    // itself holds.
    if (end != e->d_name && *end == '\0' && fd != dirfd(dir) &&
        connects(int(fd), remoteAddr, remotePort, localPort)) {
      found = int(fd);
      break;
    }
  }
  closedir(dir);
  // The caller gets the bare number and must not close it: the descriptor still belongs to the
  // connection.
  return found;
}

bool client_gone(int socket) {
  // An unknown socket counts as a client still waiting, so its query runs until it finishes, times
  // out or the server stops.
  if (socket < 0)
    return false;
  // Only POLLRDHUP has to be asked for, since poll reports POLLHUP and POLLERR unasked; the zero
  // timeout makes it return at once.
  pollfd p{socket, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

}  // namespace Server
