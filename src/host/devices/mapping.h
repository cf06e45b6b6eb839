// The host mapping: environment variables that say what stands behind each
// PC port (ZAVO_LPT1..3, ZAVO_COM1..4, ZAVO_COMn_IRQ), and the facts about
// this machine that decide a port's default.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The value of the variable name; nullptr when it is unset or empty (an
// empty value counts as unset, as an empty BIOS word does).
const char* mapping(const std::string& name);
// The value of ZAVO_<kind><n>, as mapping() reads it: port_mapping("COM", 2).
const char* port_mapping(const char* kind, int n);
// True for the value "none" in any case: no device at that port.
bool is_none(const char* value);

// The host and port of a tcp:HOST:PORT value. HOST may be an IPv6 address
// in brackets (tcp:[::1]:9100). nullopt when value does not start with
// "tcp:" or its host or port is empty.
struct TcpAddress {
    std::string host, port;
};
std::optional<TcpAddress> tcp_address(std::string_view value);

// True when the kernel found a UART behind /dev/ttyS<com-1>: the device
// files ttyS0-3 exist on most machines whether or not a port is fitted,
// and sysfs gives type 0 (unknown) for those.
bool standard_port_fitted(int com);

}  // namespace host
