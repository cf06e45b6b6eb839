// Successful USPS answers kept in one SQLite file (WAL mode), keyed by the
// normalized query, so a repeated lookup and the candidate retrieval cost
// no call. One connection shared behind a mutex; statements prepared once.
#pragma once
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace station {

class AnswerCache {
public:
    AnswerCache() = default;
    ~AnswerCache();
    AnswerCache(const AnswerCache&) = delete;
    AnswerCache& operator=(const AnswerCache&) = delete;

    // Creates the file and its schema when missing; false with a message
    // when it cannot be opened or holds another schema version.
    bool open(const std::string& path, std::string& error);
    // The body stored for `key` at or after `not_before` (epoch seconds).
    bool get(const std::string& key, long not_before, std::string& body);
    void put(const std::string& key, const std::string& body, long now);

private:
    std::mutex mu_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* get_ = nullptr;
    sqlite3_stmt* put_ = nullptr;
};

}  // namespace station
