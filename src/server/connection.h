// Whether the client of a request is still there. The HTTP library hands a request's
// handler no handle on its connection, so the socket is found by its two addresses, which
// no other open connection shares; a client that has closed its end (a page that dropped
// the request for a newer one) no longer waits for the answer.
#ifndef VELTRANE_SERVER_CONNECTION_H
#define VELTRANE_SERVER_CONNECTION_H

#include <string>

namespace Server {

// The socket of the connection between the server's local port and the client's address
// and port, or -1 when none is open.
int connection_socket(const std::string& remoteAddr, int remotePort, int localPort);

// True when the client has closed or reset its end of the connection.
bool client_gone(int socket);

}  // namespace Server

#endif
