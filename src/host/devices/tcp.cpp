/*
 * Starts TCP connections without waiting for the handshake, though the name lookup before it does
 * block. The caller polls the returned descriptor for POLLOUT while in_progress is set, then asks
 * connect_result how the attempt ended.
 */
#include "host/devices/tcp.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/devices/fd.h"

namespace host {

Connecting start_connect(const std::string& host, const std::string& port, bool no_delay) {
    Connecting c;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int g = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    if (g != 0) {
        c.why = ::gai_strerror(g);
        return c;
    }
    for (addrinfo* a = res; a; a = a->ai_next) {
        Fd fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd) {
            c.err = errno;
            c.why = std::strerror(c.err);
            continue;
        }
        if (no_delay) {
            int one = 1;
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
        int r = ::connect(fd.get(), a->ai_addr, a->ai_addrlen);
        // The first address whose attempt is under way ends the search, so a refusal that arrives
        // later does not move on to the next address.
        if (r == 0 || errno == EINPROGRESS) {
            c.fd = fd.release();
            c.in_progress = r != 0;
            // Drops the reason an earlier address left, such as a refused IPv6 one before this.
            c.why.clear();
            c.err = 0;
            break;
        }
        c.err = errno;
        c.why = std::strerror(c.err);
    }
    ::freeaddrinfo(res);
    return c;
}

int connect_result(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so a second call would report 0 for the same failure.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

}  // namespace host
