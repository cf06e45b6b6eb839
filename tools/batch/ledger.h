// What a batch run has done, kept so that a second run with the same file
// goes on where the first stopped and never prints an envelope twice. The
// file is replaced whole after every envelope (temporary file, flush,
// rename), so a crash leaves the state before or after that envelope.
//
// An address is known by a digest of its lines (case and spacing folded),
// not by its row, so an edited list still finds what was done.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace batch {

enum class Done {
    printing,  // the job was started; whether it came out is not known
    printed,
    skipped,  // handled without an envelope (no ZIP+4, no match, ...)
};

uint64_t digest(const std::vector<std::string>& lines);

class Ledger {
public:
    // No file: nothing is kept. A file that does not exist yet is created
    // at the first save.
    explicit Ledger(std::string path = {}) : path_(std::move(path)) {}
    // Reads the file; false with why when it exists but cannot be read or
    // is not a ledger.
    bool load(std::string& why);
    // Records the state and replaces the file; false with why when the
    // file cannot be written.
    bool mark(uint64_t key, int row, Done state, std::string& why);

    struct Entry {
        int row;
        Done state;
    };
    const Entry* find(uint64_t key) const;
    bool enabled() const { return !path_.empty(); }

private:
    std::string path_;
    std::map<uint64_t, Entry> done_;
};

}  // namespace batch
