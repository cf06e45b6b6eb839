/*
 * Keeps the state of each address in a map and mirrors it in a text file. digest() turns an
 * address into its key, load() fills the map at the start of a run, find() answers from memory,
 * and mark() changes the map and writes all of it out again. load() must come before the first
 * mark(), or that write would replace the file without its earlier entries.
 */
#include "ledger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace batch {
namespace {

// load() compares the first line with this text exactly, so a change here makes existing ledgers
// unreadable.
constexpr char kHeader[] = "# zavo-batch ledger 1";

// These words go into the file and state_of() reads them back, so the two lists must stay in step.
const char* state_name(Done d) {
    switch (d) {
    case Done::printing: return "printing";
    case Done::printed: return "printed";
    case Done::skipped: return "skipped";
    }
    return "?";
}

bool state_of(const std::string& s, Done& d) {
    if (s == "printing")
        d = Done::printing;
    else if (s == "printed")
        d = Done::printed;
    else if (s == "skipped")
        d = Done::skipped;
    else
        return false;
    return true;
}

// The 16 hex digits the file writes for a key.
bool hex_key(const std::string& s, uint64_t& out) {
    // strtoull() would also take shorter text; the fixed length and the end test refuse a cut or
    // damaged key.
    if (s.size() != 16) return false;
    char* end = nullptr;
    out = std::strtoull(s.c_str(), &end, 16);
    return *end == '\0';
}

}  // namespace

// The result is stored in ledgers, so changing the folding or the constants would make addresses
// already done look new.
uint64_t digest(const std::vector<std::string>& lines) {
    // FNV-1a over the lines in capitals with runs of blanks folded to one.
    uint64_t h = 14695981039346656037ull;
    auto add = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (const auto& line : lines) {
        bool blank = false;
        for (unsigned char c : line) {
            if (c == ' ' || c == '\t') {
                blank = true;
                continue;
            }
            // Added only when another character follows, so blanks at the end of a line do not
            // count.
            if (blank) add(' ');
            blank = false;
            add(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        // Marks the line's end, so that AB, C and A, BC differ.
        add('\n');
    }
    return h;
}

bool Ledger::load(std::string& why) {
    if (path_.empty()) return true;
    if (::access(path_.c_str(), F_OK) != 0 && errno == ENOENT) return true;
    std::ifstream in(path_);
    if (!in) {
        why = path_ + ": cannot be read";
        return false;
    }
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        why = path_ + ": not a zavo-batch ledger";
        return false;
    }
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, state;
        int row = 0;
        Done d;
        uint64_t k = 0;
        // One bad line refuses the whole file: passing over it could print an envelope again.
        if (!(fields >> key >> row >> state) || !state_of(state, d) || !hex_key(key, k)) {
            why = path_ + ": unreadable line: " + line;
            return false;
        }
        done_[k] = Entry{row, d};
    }
    return true;
}

const Ledger::Entry* Ledger::find(uint64_t key) const {
    auto it = done_.find(key);
    return it == done_.end() ? nullptr : &it->second;
}

bool Ledger::mark(uint64_t key, int row, Done state, std::string& why) {
    done_[key] = Entry{row, state};
    if (path_.empty()) return true;
    std::string text = std::string(kHeader) + "\n";
    char buf[64];
    for (const auto& [k, e] : done_) {
        std::snprintf(buf, sizeof buf, "%016llx %d %s\n", static_cast<unsigned long long>(k), e.row,
                      state_name(e.state));
        text += buf;
    }
    const std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool ok = fd >= 0;
    // write() may take just part of the text, so the loop goes on from what was accepted.
    for (size_t off = 0; ok && off < text.size();) {
        ssize_t n = ::write(fd, text.data() + off, text.size() - off);
        if (n <= 0)
            ok = false;
        else
            off += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    int err = errno;
    if (fd >= 0) ::close(fd);
    ok = ok && std::rename(tmp.c_str(), path_.c_str()) == 0;
    if (!ok) {
        why = path_ + ": " + std::strerror(err ? err : errno);
        ::unlink(tmp.c_str());
    }
    return ok;
}

}  // namespace batch
