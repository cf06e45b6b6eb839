// The USPS bridge's configuration file: `key = value` lines, '#' comments.
#pragma once
#include <string>

namespace station {

struct UspsConfig {
    std::string base_url = "https://apis.usps.com";
    std::string client_id, client_secret;  // never logged, never stored by the station
    std::string ca_file;                   // empty: the system's CA store
    std::string cache, state;              // the SQLite cache, the token and quota file
    int hourly_quota = 60;
    int cache_hours = 24;
    int timeout_ms = 10000;
    // Where a station started without --pty, --tty or --tcp listens (a
    // service's config); the command line's options win over both.
    std::string bind;  // an IPv4 address; empty: 127.0.0.1
    int port = -1;     // -1: none
};

// Reads `path`; USPS_CLIENT_ID and USPS_CLIENT_SECRET (from `env`, a getenv
// look-alike so tests can pass their own) override the file. A secret given
// in a file needs that file to be readable by its owner only. False with
// a message naming the key or the file on any fault.
bool load_usps_config(const std::string& path, UspsConfig& out, std::string& error,
                      const char* (*env)(const char*) = nullptr);

}  // namespace station
