// The USPS bridge's parts below the line layer: Retry-After, the hourly
// window and its file, the cache's store, the reasons' width, the
// configuration's paths and the default address as a candidate entry.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cache.h"
#include "ledger.h"
#include "usps_config.h"
#include "usps_map.h"

namespace {

// A folder of this run's files, removed when the tests end.
struct Scratch {
    std::string dir;
    Scratch() {
        char tmpl[] = "/tmp/zavo-bridge-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Scratch() { std::filesystem::remove_all(dir); }
};

std::string scratch(const char* name) {
    static Scratch s;
    return s.dir + "/" + name;
}

TEST(RetryAfter, SecondsOrHttpDate) {
    const long now = 1767225600;  // Thu, 01 Jan 2026 00:00:00 GMT
    struct Row {
        const char* header;
        long want;
    };
    // Epoch values of the dates worked out with `date -u -d ... +%s`.
    const Row rows[] = {
        {"30", now + 30},
        {"0", now},
        {"Thu, 01 Jan 2026 00:02:30 GMT", 1767225750},
        {"Wed, 31 Dec 2025 23:59:59 GMT", 1767225599},
        {"", now + 60},  // no header: a minute
        {"soon", now + 60},
        {"-5", now + 60},
        {"Thu, 01 Jan 2026 00:02:30", now + 60},  // not the IMF-fixdate form
    };
    for (const Row& r : rows) EXPECT_EQ(station::retry_at(r.header, now), r.want) << r.header;
}

TEST(Ledger, SlidingHourAndItsFile) {
    const std::string path = scratch("ledger");
    station::Ledger a(path, 2);
    a.load();
    long next = 0;
    EXPECT_TRUE(a.take(100, next));
    EXPECT_TRUE(a.take(110, next));
    EXPECT_FALSE(a.take(3699, next));  // the first call is still in the hour
    EXPECT_EQ(next, 3700);
    a.set_token("tok", 5000);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    station::Ledger b(path, 2);  // a restarted station
    b.load();
    EXPECT_FALSE(b.take(3699, next));
    EXPECT_TRUE(b.take(3700, next));  // 100 + 3600: it has left the window
    std::string t;
    EXPECT_TRUE(b.token(4000, 60, t));
    EXPECT_EQ(t, "tok");
    EXPECT_FALSE(b.token(4941, 60, t)) << "renewed a minute before it runs out";
    b.defer_until(9000, 4000);
    EXPECT_FALSE(b.take(8999, next));
    EXPECT_EQ(next, 9000);
    EXPECT_TRUE(b.take(9000, next));
    b.forget_token("other");  // a token already replaced is not forgotten again
    EXPECT_TRUE(b.token(4000, 60, t));
    b.forget_token("tok");
    EXPECT_FALSE(b.token(4000, 60, t));
}

TEST(AnswerCache, WalVersionedAndAged) {
    const std::string path = scratch("cache.sqlite");
    {
        station::AnswerCache c;
        std::string err;
        ASSERT_TRUE(c.open(path, err)) << err;
        c.put("K|", "{\"a\":1}", 1000);
        std::string body;
        EXPECT_TRUE(c.get("K|", 1000, body));
        EXPECT_EQ(body, "{\"a\":1}");
        EXPECT_FALSE(c.get("K|", 1001, body)) << "older than the cache time";
        EXPECT_FALSE(c.get("other|", 0, body));
    }
    for (const char* f : {"", "-wal", "-shm"}) {
        struct stat st {};
        if (stat((path + f).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        } else {
            EXPECT_NE(*f, '\0') << "the cache file itself is missing";
        }
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "wal");
    sqlite3_finalize(s);
    sqlite3_exec(db, "UPDATE meta SET value=7 WHERE key='schema_version'", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    station::AnswerCache again;
    std::string err;
    EXPECT_FALSE(again.open(path, err));
    EXPECT_NE(err.find("version 7"), std::string::npos) << err;
}

TEST(Reasons, FitTheStatusWindow) {
    // The direct-line status window is 35 columns wide and shows nothing
    // of a longer text.
    using F = station::Failure;
    const std::pair<F, const char*> rows[] = {
        {F::login, ""}, {F::denied, ""},         {F::quota, "23:59"}, {F::unreachable, ""},
        {F::tls, ""},   {F::unavailable, "503"}, {F::unreadable, ""}, {F::refused, "422"},
    };
    for (const auto& [f, detail] : rows) {
        std::string r = station::reason_text(f, detail);
        EXPECT_LE(r.size(), station::kReasonWidth) << r;
        EXPECT_EQ(r.rfind("USPS ", 0), 0u) << r;
    }
    EXPECT_EQ(station::reason_text(F::quota, "14:05"), "USPS QUOTA - RETRY 14:05");
}

const char* no_env(const char*) { return nullptr; }
const char* both_env(const char* name) {
    std::string n = name;
    return n == "USPS_CLIENT_ID" ? "env-id" : n == "USPS_CLIENT_SECRET" ? "env-secret" : nullptr;
}

TEST(UspsConfig, PathsBesideTheFileAndTheEnvironmentFirst) {
    const std::string conf = scratch("bridge.conf");
    {
        std::ofstream f(conf);
        f << "# test\nclient_id = file-id\nclient_secret_file = bridge.secret\n"
             "cache = answers.sqlite\nstate = /var/tmp/abs.state\nca_file = ca.pem\n"
             "base_url = https://127.0.0.1:8443/\n";
    }
    {
        std::ofstream f(scratch("bridge.secret"));
        f << "  file-secret  \n";
    }
    chmod(scratch("bridge.secret").c_str(), 0600);
    station::UspsConfig c;
    std::string err;
    ASSERT_TRUE(station::load_usps_config(conf, c, err, no_env)) << err;
    EXPECT_EQ(c.client_id, "file-id");
    EXPECT_EQ(c.client_secret, "file-secret");
    EXPECT_EQ(c.cache, scratch("answers.sqlite"));
    EXPECT_EQ(c.ca_file, scratch("ca.pem"));
    EXPECT_EQ(c.state, "/var/tmp/abs.state");
    EXPECT_EQ(c.base_url, "https://127.0.0.1:8443");
    EXPECT_EQ(c.hourly_quota, 60);
    EXPECT_EQ(c.cache_hours, 24);
    EXPECT_EQ(c.timeout_ms, 10000);

    ASSERT_TRUE(station::load_usps_config(conf, c, err, both_env)) << err;
    EXPECT_EQ(c.client_id, "env-id");
    EXPECT_EQ(c.client_secret, "env-secret");

    chmod(scratch("bridge.secret").c_str(), 0640);
    EXPECT_FALSE(station::load_usps_config(conf, c, err, no_env));
    EXPECT_NE(err.find("mode 0640"), std::string::npos) << err;
    EXPECT_EQ(err.find("file-secret"), std::string::npos) << err;
}

TEST(CandidateEntry, DefaultAddressSplitIntoTheFifteenFields) {
    struct Row {
        const char* street;
        const char* secondary;
        std::vector<std::string>
            want;  // primlow primhigh seclow sechigh predir street suffix postdir
    };
    // Street lines read by the USPS Publication 28 order: number,
    // pre-direction, name, suffix, post-direction.
    const Row rows[] = {
        {"1200 N MAIN ST SW", "", {"1200", "1200", "", "", "N", "MAIN", "ST", "SW"}},
        {"3120 M ST NW", "", {"3120", "3120", "", "", "", "M", "ST", "NW"}},
        {"25 N ST", "", {"25", "25", "", "", "", "N", "ST", ""}},
        {"400 E MAIN ST", "STE 150", {"400", "400", "150", "150", "E", "MAIN", "ST", ""}},
        {"PO BOX 12", "", {"12", "12", "", "", "", "PO BOX", "", ""}},
        {"77 OLD MILL", "", {"77", "77", "", "", "", "OLD MILL", "", ""}},
    };
    for (const Row& r : rows) {
        std::string body = std::string("{\"firm\":null,\"address\":{\"streetAddress\":\"") +
                           r.street + "\",\"secondaryAddress\":\"" + r.secondary +
                           "\",\"city\":\"BRAMBLEFORD\",\"state\":\"OH\",\"ZIPCode\":\"45871\","
                           "\"ZIPPlus4\":\"3300\"},\"additionalInfo\":{\"carrierRoute\":\"C014\","
                           "\"DPVConfirmation\":\"D\"},\"corrections\":[{\"code\":\"32\"}]}";
        std::vector<std::string> e = station::entries_from_answer(body, {});
        ASSERT_EQ(e.size(), 1u) << r.street;
        std::string want = "";
        for (const std::string& f : r.want) want += f + "\xC8";
        want +=
            "BRAMBLEFORD\xC8OH\xC8"
            "45871\xC8"
            "3300\xC8"
            "3300\xC8"
            "C014";
        EXPECT_EQ(e[0], "\xC8" + want) << r.street;
    }
    // Not a default answer: the API lists no candidates.
    EXPECT_TRUE(station::entries_from_answer("{\"corrections\":[{\"code\":\"22\"}],"
                                             "\"address\":{\"ZIPCode\":\"45871\"}}", {})
                    .empty());
    EXPECT_TRUE(station::entries_from_answer("not json", {}).empty());
}

}  // namespace
