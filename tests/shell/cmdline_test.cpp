// Display switches of the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/kit.h"
#include "shell/entry.h"
#include "support/scripted_keys.h"

namespace {

struct SwitchCase {
    std::vector<std::string> args;
    bool mono_before;  // mapping state before the switches (the adapter's choice)
    bool mono_after;
};

class CommandLine : public testsupport::KitTest {};

TEST_F(CommandLine, SwitchTable) {
    const SwitchCase cases[] = {
        {{"/M"}, false, true},
        {{"-m"}, false, true},
        {{"X-MAS"}, false, true},      // inside a word still counts
        {{"/M", "/V"}, false, false},  // later switch overrides
        {{"/V", "/M"}, false, true},
        {{"/M/E"}, false, false},  // within one argument: M, then V, then E
        {{"/E/M"}, false, false},  // order within an argument is fixed, not textual
        {{"/V"}, true, false},     // monochrome VGA turned back to colour
        {{}, true, true},          // monochrome VGA without switches
        {{"/c"}, false, false},    // snow avoidance leaves the mapping alone
        {{"hello", "world"}, true, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE("row " + std::to_string(i) + ": " + shown);
        kit_reset();
        setvparam(c.mono_before ? 3 : 4);
        std::vector<std::string> store = c.args;
        std::vector<char*> argv{const_cast<char*>("zavo")};
        for (auto& a : store) argv.push_back(a.data());
        zavo::parse_cmd_line(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(monochrome(), c.mono_after);
    }
}

TEST_F(CommandLine, ArgumentsAreUpperCasedInPlace) {
    std::string arg = "/c-x";
    char* argv[] = {const_cast<char*>("zavo"), arg.data()};
    zavo::parse_cmd_line(2, argv);
    EXPECT_EQ(arg, "/C-X");
}

}  // namespace
