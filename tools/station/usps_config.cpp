#include "usps_config.h"
#include "text.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace station {
namespace {

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Group or others may read it: a secret there is not secret.
bool owner_only(const std::string& path, std::string& error) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        error = path + ": cannot read";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = path + ": holds a secret but is mode " + mode + "; make it mode 0600";
        return false;
    }
    return true;
}

bool to_number(const std::string& key, const std::string& v, int lo, int hi, int& out,
               std::string& error) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (v.empty() || *end || n < lo || n > hi) {
        error = key + ": expected a number from " + std::to_string(lo) + " to " +
                std::to_string(hi) + ", got \"" + v + "\"";
        return false;
    }
    out = static_cast<int>(n);
    return true;
}

// Plain HTTP would carry the secret in the clear: only to this machine.
bool acceptable_url(const std::string& url) {
    if (url.rfind("https://", 0) == 0) return url.size() > 8;
    for (const char* local : {"http://127.0.0.1:", "http://127.0.0.1/",
                              "http://localhost:", "http://localhost/", "http://[::1]:"}) {
        if (url.rfind(local, 0) == 0) return true;
    }
    return false;
}

}  // namespace

bool load_usps_config(const std::string& path, UspsConfig& out, std::string& error,
                      const char* (*env)(const char*)) {
    if (!env) env = [](const char* name) -> const char* { return std::getenv(name); };
    std::ifstream in(path);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    UspsConfig c;
    const std::string dir = dir_of(path);
    // Paths in the file are taken from the file's own folder.
    auto beside = [&](const std::string& v) {
        return v.empty() || v[0] == '/' ? v : dir + "/" + v;
    };
    std::string secret_file;
    bool secret_in_file = false;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        const std::string where = path + ":" + std::to_string(n) + ": ";
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            error = where + "expected key = value";
            return false;
        }
        std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
        std::string e;
        bool ok = true;
        if (key == "base_url") {
            while (!value.empty() && value.back() == '/') value.pop_back();
            c.base_url = value;
        } else if (key == "client_id")
            c.client_id = value;
        else if (key == "client_secret") {
            c.client_secret = value;
            secret_in_file = true;
        } else if (key == "client_secret_file")
            secret_file = beside(value);
        else if (key == "ca_file")
            c.ca_file = beside(value);
        else if (key == "cache")
            c.cache = beside(value);
        else if (key == "state")
            c.state = beside(value);
        else if (key == "hourly_quota")
            ok = to_number(key, value, 1, 1000000, c.hourly_quota, e);
        else if (key == "cache_hours")
            ok = to_number(key, value, 0, 100000, c.cache_hours, e);
        else if (key == "timeout_ms")
            ok = to_number(key, value, 100, 600000, c.timeout_ms, e);
        else if (key == "port")
            ok = to_number(key, value, 0, 65535, c.port, e);
        else if (key == "bind") {
            in_addr a{};
            ok = inet_pton(AF_INET, value.c_str(), &a) == 1;
            if (ok) c.bind = value;
            else e = "bind: expected an IPv4 address (127.0.0.1, 0.0.0.0), got \"" + value + "\"";
        }
        else {
            error = where + "unknown key \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = where + e;
            return false;
        }
    }
    if (!acceptable_url(c.base_url)) {
        error = path + ": base_url must be https:// (plain http only to 127.0.0.1), got \"" +
                c.base_url + "\"";
        return false;
    }
    const char* env_id = env("USPS_CLIENT_ID");
    const char* env_secret = env("USPS_CLIENT_SECRET");
    if (env_id && *env_id) c.client_id = env_id;
    if (env_secret && *env_secret) {
        c.client_secret = env_secret;
    } else if (!secret_file.empty()) {
        if (!owner_only(secret_file, error)) return false;
        std::ifstream s(secret_file);
        std::getline(s, c.client_secret);
        c.client_secret = trim(c.client_secret);
    } else if (secret_in_file && !owner_only(path, error)) {
        return false;
    }
    if (c.client_id.empty()) {
        error = path + ": client_id missing (set it in the file or in USPS_CLIENT_ID)";
        return false;
    }
    if (c.client_secret.empty()) {
        error = path +
                ": client_secret missing (set client_secret_file, client_secret or "
                "USPS_CLIENT_SECRET)";
        return false;
    }
    if (c.cache.empty()) c.cache = dir + "/zavo-station-cache.sqlite";
    if (c.state.empty()) c.state = dir + "/zavo-station.state";
    out = c;
    return true;
}

}  // namespace station
