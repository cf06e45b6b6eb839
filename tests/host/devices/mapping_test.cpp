/*
 * Checks how device mapping values are read: tcp:HOST:PORT is split into host and port,
 * port_mapping looks up an environment variable, and is_none recognises the word none. The address
 * test is a plain table, while the other changes the process environment, so its lookups depend on
 * the order of the set and unset steps.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "host/devices/mapping.h"

namespace {

// tcp:HOST:PORT as the printer and serial line mappings document it, with
// an IPv6 host in brackets as in a URL (RFC 3986, 3.2.2).
TEST(Mapping, TcpAddress) {
    struct Row {
        const char* value;
        bool ok;
        const char* host;
        const char* port;
    };
    // The tcp: prefix must be lower case, unlike none, which matches in any case. The port stays
    // text, so a service name such as ipp is accepted.
    const Row rows[] = {
        {"tcp:localhost:9100", true, "localhost", "9100"},
        {"tcp:127.0.0.1:2323", true, "127.0.0.1", "2323"},
        {"tcp:[::1]:9100", true, "::1", "9100"},
        {"tcp:::1:9100", true, "::1", "9100"},  // the port is after the last colon
        {"tcp:printer.example:ipp", true, "printer.example", "ipp"},
        {"tcp::9100", false, "", ""},    // no host
        {"tcp:[]:9100", false, "", ""},  // no host either
        {"tcp:localhost:", false, "", ""},
        {"tcp:localhost", false, "", ""},
        {"tcp:", false, "", ""},
        {"TCP:localhost:9100", false, "", ""},
        {"localhost:9100", false, "", ""},
        {"", false, "", ""},
    };
    for (const Row& r : rows) {
        std::optional<host::TcpAddress> a = host::tcp_address(r.value);
        ASSERT_EQ(a.has_value(), r.ok) << "'" << r.value << "'";
        // Refused rows end here; their empty host and port are never compared.
        if (!a) continue;
        EXPECT_EQ(a->host, r.host) << "'" << r.value << "'";
        EXPECT_EQ(a->port, r.port) << "'" << r.value << "'";
    }
}

TEST(Mapping, EmptyCountsAsUnsetAndNoneInAnyCase) {
    ::setenv("ZAVO_LPT3", "", 1);
    EXPECT_EQ(host::port_mapping("LPT", 3), nullptr);
    ::setenv("ZAVO_LPT3", "none", 1);
    // The word comes back as text, so a caller can tell it from an unset variable, which gives
    // null.
    ASSERT_NE(host::port_mapping("LPT", 3), nullptr);
    EXPECT_STREQ(host::port_mapping("LPT", 3), "none");
    ::unsetenv("ZAVO_LPT3");
    EXPECT_EQ(host::port_mapping("LPT", 3), nullptr);

    struct Row {
        const char* value;
        bool none;
    };
    // The whole value must match: a missing letter or a trailing space fails. Null counts as not
    // none.
    const Row rows[] = {{"none", true}, {"NONE", true},   {"None", true}, {"nonE", true},
                        {"non", false}, {"none ", false}, {"", false},    {nullptr, false}};
    for (const Row& r : rows)
        EXPECT_EQ(host::is_none(r.value), r.none) << "'" << (r.value ? r.value : "(null)") << "'";
}

}  // namespace
