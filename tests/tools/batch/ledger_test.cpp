// The ledger: what a run did, read back by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "ledger.h"

namespace {

namespace fs = std::filesystem;

class LedgerFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("zavo-ledger-" + std::to_string(rd()));
        fs::create_directories(dir_);
        path_ = (dir_ / "run.ledger").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string path_;
};

TEST_F(LedgerFile, WhatOneRunMarksTheNextFinds) {
    std::string why;
    const uint64_t a = batch::digest({"Wren Co", "1 Elm St", "Brambleford OH 45871"});
    const uint64_t b = batch::digest({"9 Elm St", "Brambleford OH 45871"});
    const uint64_t c = batch::digest({"10 Elm St", "Brambleford OH 45871"});
    {
        batch::Ledger l(path_);
        ASSERT_TRUE(l.load(why)) << why;  // no file yet
        ASSERT_TRUE(l.mark(a, 1, batch::Done::printing, why)) << why;
        ASSERT_TRUE(l.mark(a, 1, batch::Done::printed, why)) << why;
        ASSERT_TRUE(l.mark(b, 2, batch::Done::skipped, why)) << why;
        ASSERT_TRUE(l.mark(c, 3, batch::Done::printing, why)) << why;
    }
    batch::Ledger next(path_);
    ASSERT_TRUE(next.load(why)) << why;
    ASSERT_NE(next.find(a), nullptr);
    EXPECT_EQ(next.find(a)->state, batch::Done::printed);
    EXPECT_EQ(next.find(b)->state, batch::Done::skipped);
    EXPECT_EQ(next.find(c)->state, batch::Done::printing);
    EXPECT_EQ(next.find(c)->row, 3);
    EXPECT_EQ(next.find(batch::digest({"11 Elm St", "Brambleford OH 45871"})), nullptr);
    // Nothing is left beside the ledger.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(LedgerFile, SameAddressDespiteCaseAndSpacing) {
    EXPECT_EQ(batch::digest({"Wren  Co", "1 elm st "}), batch::digest({"WREN CO", "1 ELM ST"}));
    EXPECT_NE(batch::digest({"WREN CO", "1 ELM ST"}), batch::digest({"WREN CO1 ELM ST"}));
    EXPECT_NE(batch::digest({"1 ELM ST"}), batch::digest({"11 ELM ST"}));
}

TEST_F(LedgerFile, ReplacedNotFollowed) {
    // A symlink in the ledger's place is replaced; its target stays.
    const fs::path target = dir_ / "precious";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, path_);
    batch::Ledger l(path_);
    std::string why;
    EXPECT_FALSE(l.load(why));  // not a ledger
    batch::Ledger fresh((dir_ / "other.ledger").string());
    ASSERT_TRUE(fresh.mark(1, 1, batch::Done::printed, why));
    fs::remove(path_);
    fs::create_symlink(target, path_);
    batch::Ledger over(path_);
    ASSERT_TRUE(over.mark(1, 1, batch::Done::printed, why)) << why;
    std::ifstream t(target);
    std::string content((std::istreambuf_iterator<char>(t)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep");
    EXPECT_FALSE(fs::is_symlink(path_));
}

TEST_F(LedgerFile, ForeignOrDamagedFileIsRefused) {
    const char* bodies[] = {"hello\n", "# zavo-batch ledger 1\nzz 1 printed\n",
                            "# zavo-batch ledger 1\n0123 1 eaten\n"};
    for (const char* body : bodies) {
        std::ofstream(path_, std::ios::trunc) << body;
        batch::Ledger l(path_);
        std::string why;
        EXPECT_FALSE(l.load(why)) << body;
        EXPECT_NE(why.find(path_), std::string::npos) << why;
    }
}

}  // namespace
