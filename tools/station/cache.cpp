#include "cache.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace station {
namespace {
constexpr int kSchemaVersion = 1;
}

AnswerCache::~AnswerCache() {
    sqlite3_finalize(get_);
    sqlite3_finalize(put_);
    if (db_) sqlite3_close(db_);
}

bool AnswerCache::open(const std::string& path, std::string& error) {
    auto fail = [&](const std::string& what) {
        error = path + ": " + what + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : "");
        return false;
    };
    // The addresses looked up are the customers': readable by the owner
    // only (SQLite gives its -wal and -shm files the same mode).
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return fail("cannot open the cache");
    sqlite3_busy_timeout(db_, 2000);
    const char* schema =
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
        "INSERT OR IGNORE INTO meta VALUES('schema_version', 1);"
        "CREATE TABLE IF NOT EXISTS answers(query TEXT PRIMARY KEY, body TEXT NOT NULL,"
        " stored INTEGER NOT NULL);";
    if (sqlite3_exec(db_, schema, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("cannot create the cache's tables");
    sqlite3_stmt* v = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(db_, "SELECT value FROM meta WHERE key='schema_version'", -1, &v,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(v) == SQLITE_ROW)
        version = sqlite3_column_int(v, 0);
    sqlite3_finalize(v);
    if (version != kSchemaVersion)
        return fail("cache schema version " + std::to_string(version) + ", expected " +
                    std::to_string(kSchemaVersion));
    if (sqlite3_prepare_v2(db_, "SELECT body FROM answers WHERE query=?1 AND stored>=?2", -1, &get_,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db_,
                           "INSERT OR REPLACE INTO answers(query, body, stored) VALUES(?1,?2,?3)",
                           -1, &put_, nullptr) != SQLITE_OK)
        return fail("cannot prepare the cache's statements");
    return true;
}

bool AnswerCache::get(const std::string& key, long not_before, std::string& body) {
    std::lock_guard<std::mutex> g(mu_);
    if (!get_) return false;
    sqlite3_reset(get_);
    sqlite3_bind_text(get_, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(get_, 2, not_before);
    bool found = sqlite3_step(get_) == SQLITE_ROW;
    if (found) {
        const unsigned char* t = sqlite3_column_text(get_, 0);
        body.assign(t ? reinterpret_cast<const char*>(t) : "",
                    static_cast<size_t>(sqlite3_column_bytes(get_, 0)));
    }
    sqlite3_reset(get_);
    return found;
}

void AnswerCache::put(const std::string& key, const std::string& body, long now) {
    std::lock_guard<std::mutex> g(mu_);
    if (!put_) return;
    sqlite3_reset(put_);
    sqlite3_bind_text(put_, 1, key.c_str(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(put_, 2, body.c_str(), static_cast<int>(body.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(put_, 3, now);
    sqlite3_step(put_);
    sqlite3_reset(put_);
}

}  // namespace station
