/*
 * Answers what stands behind a port from the environment, and whether a standard serial port is
 * real from sysfs. The port lookup goes through the general one, so unset and empty look alike to
 * callers. The TCP parser only splits text: it neither resolves the host nor checks that the port
 * is a number.
 */
#include "host/devices/mapping.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

namespace host {

const char* mapping(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v && *v ? v : nullptr;
}

const char* port_mapping(const char* kind, int n) {
    return mapping(std::string("ZAVO_") + kind + std::to_string(n));
}

bool is_none(const char* value) { return value && strcasecmp(value, "none") == 0; }

std::optional<TcpAddress> tcp_address(std::string_view value) {
    constexpr std::string_view kPrefix = "tcp:";
    if (value.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    std::string_view rest = value.substr(kPrefix.size());
    // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:9100"
    // gives "[::1]" and "9100", and the brackets are then removed.
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == rest.size()) return std::nullopt;
    std::string_view host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    return TcpAddress{std::string(host), std::string(rest.substr(colon + 1))};
}

bool standard_port_fitted(int com) {
    // Plain POSIX calls: an ifstream here made every start set up the C++
    // locales for one number.
    const std::string path = "/sys/class/tty/ttyS" + std::to_string(com - 1) + "/type";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[16] = {};
    // One byte is held back so that the zeroed buffer stays terminated for atoi.
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    // The serial driver's port type: 0 (PORT_UNKNOWN) when no UART answered.
    return n > 0 && std::atoi(buf) != 0;
}

}  // namespace host
