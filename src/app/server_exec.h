// "serve" runs the web server, a program of its own installed beside this one: the HTTP
// library and the TLS and compression libraries it brings are loaded only by the server,
// so that every other command starts without them.
#ifndef VELTRANE_APP_SERVER_EXEC_H
#define VELTRANE_APP_SERVER_EXEC_H

// Replaces this process with the server program found in the folder of the running
// binary, handing it the arguments after "serve". Returns only when that failed, with
// the reason on standard error; the exit status is then 1.
int exec_server(int argc, char* argv[]);

#endif
