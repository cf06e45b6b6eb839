#include "host/devices/mapping.h"

#include <cstdlib>
#include <fstream>

#include <strings.h>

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
    size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon + 1 == rest.size()) return std::nullopt;
    std::string_view host = rest.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    return TcpAddress{std::string(host), std::string(rest.substr(colon + 1))};
}

bool standard_port_fitted(int com) {
    std::ifstream type("/sys/class/tty/ttyS" + std::to_string(com - 1) + "/type");
    int t = 0;
    return (type >> t) && t != 0;
}

}  // namespace host
