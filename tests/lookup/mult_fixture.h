// Shared set-up of the response-file tests: scripted keys, a driven clock,
// a fresh working directory, and snapshots of the screen at every key read.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kit/display.h"
#include "pc/clock.h"
#include "support/screen_text.h"
#include "support/scripted_keys.h"

namespace multtest {

// Keeps the screen as it was each time the program took a key.
class SnapKeys : public pc::KeySource {
public:
    explicit SnapKeys(pc::KeySource& inner) : inner_(inner) {}
    bool wait(int t) override {
        if (t < 0) blocking.push_back(pc::clock().now_ms());
        return inner_.wait(t);
    }
    uint16_t read() override {
        screens.push_back(testsupport::dump());
        // Attributes in the same layout as the dump: 80 cells and a newline per row.
        std::string a;
        for (int r = 0; r < kit::kRows; ++r) {
            for (int c = 0; c < kit::kCols; ++c) a += static_cast<char>(kit::screen()[r][c].attr);
            a += '\n';
        }
        attrs.push_back(a);
        return inner_.read();
    }
    void discard() override { inner_.discard(); }
    // The screen at key read n (from 0); empty when there was none.
    std::string at(size_t n) const { return n < screens.size() ? screens[n] : ""; }
    std::vector<std::string> screens;
    std::vector<std::string> attrs;
    // When the program began each wait without limit for a key.
    std::vector<uint64_t> blocking;

private:
    pc::KeySource& inner_;
};

class InWorkDir : public testsupport::KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        pc::set_key_source(&snap_);
        old_ = std::filesystem::current_path();
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() /
               ("zavo-mult-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
        KitTest::TearDown();
    }
    // A key that becomes ready long after the one before, so that no line
    // wait in between takes it for its own.
    void later(uint16_t key) { keys_.push_at(next_ms_ += 100000, key); }

    static void write_file(const std::string& bytes, const char* name = "ZAVO.MUL") {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string file_bytes(const char* name = "ZAVO.MUL") {
        std::ifstream in(name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    SnapKeys snap_{keys_};
    uint64_t next_ms_ = 0;
    std::filesystem::path old_, dir_;
};

// Fifteen fields joined by the separator byte.
inline std::string entry(const std::vector<std::string>& fields) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += '\xC8';
        out += fields[i];
    }
    return out;
}

}  // namespace multtest
