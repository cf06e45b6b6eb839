// The USPS bridge's configuration file: `key = value` lines, '#' comments.
// A '#' after white space starts a comment on every line but a
// client_secret one (a secret may hold " #": client_secret_file keeps it).
#pragma once
#include <string>

#include "usage.h"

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
    std::string bind;              // an IPv4 address; empty: 127.0.0.1
    int port = -1;                 // -1: none
    int max_retry_after = 86400;   // seconds: the longest a 429 may stop the calls
    int lookup_budget_ms = 15000;  // one lookup's calls together (token, retry, refresh)
    std::string address_path = "/addresses/v3/address";
    // The month's limit and warning (0: none), the price table (empty:
    // no estimate) and the time zone the periods are counted in.
    UsageLimits usage;
};

// Reads `path`; USPS_CLIENT_ID and USPS_CLIENT_SECRET (from `env`, a getenv
// look-alike so tests can pass their own) override the file. A secret given
// in a file needs that file to be readable by its owner only. False with
// a message naming the key or the file on any fault.
bool load_usps_config(const std::string& path, UspsConfig& out, std::string& error,
                      const char* (*env)(const char*) = nullptr);

// Every setting in force, one "key = value" a line, secrets as ***.
std::string describe_usps_config(const UspsConfig& c);

// Plain HTTP would carry the secret in the clear: https://, or http:// to a
// loopback name or address of this machine (localhost, *.localhost,
// 127.0.0.0/8, ::1).
bool acceptable_url(const std::string& url);

}  // namespace station
