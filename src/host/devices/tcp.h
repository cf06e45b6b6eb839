// Non-blocking TCP connections for the devices that reach a server: the
// raw print server behind an LPT port, the serial server behind a COM port.
#pragma once
#include <string>

namespace host {

// A connection attempt. fd is a non-blocking, close-on-exec socket, or -1
// with the reason in why (the name does not resolve, no address takes the
// attempt). With in_progress the connection is not up yet: poll fd for
// POLLOUT, then ask connect_result.
struct Connecting {
    int fd = -1;
    bool in_progress = false;
    std::string why;
};
// Tries each address of host:port in turn. no_delay sends each write at
// once (TCP_NODELAY), as a serial line wants for its few bytes.
Connecting start_connect(const std::string& host, const std::string& port, bool no_delay);
// 0 when the connection on fd came up, else the errno it failed with.
int connect_result(int fd);

}  // namespace host
