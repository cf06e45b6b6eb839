#include <gtest/gtest.h>

#include <string>

#include "host/terminal/keys.h"

namespace {

// Key codes as the curses header (X/Open Curses) numbers them.
constexpr int kDown = 0402, kUp = 0403, kLeft = 0404, kRight = 0405, kHome = 0406,
              kBackspace = 0407, kF0 = 0410, kDc = 0512, kIc = 0513, kNpage = 0522, kPpage = 0523,
              kEnter = 0527, kBtab = 0541, kEnd = 0550;
// Codes curses hands out at run time for xterm's kPRV5/kNXT5 (any value above KEY_MAX).
constexpr int kCtrlPgUp = 0x230, kCtrlPgDn = 0x231;

// Expected codes: the IBM PC BIOS keyboard service (int 16h, function 10h).
TEST(KeyDecode, CursesInput) {
    host::ExtendedKeys ext;
    ext.ctrl_pgup = kCtrlPgUp;
    ext.ctrl_pgdn = kCtrlPgDn;
    struct Row {
        int code;
        bool fkey;
        uint16_t expect;
    };
    const Row rows[] = {
        {kF0 + 1, true, 0x3B00},  {kF0 + 2, true, 0x3C00},    {kF0 + 3, true, 0x3D00},
        {kF0 + 5, true, 0x3F00},  {kF0 + 8, true, 0x4200},    {kF0 + 10, true, 0x4400},
        {kF0 + 22, true, 0x5D00},  // xterm: Shift-F10 is F22, Shift-F1 F13, Ctrl-F1 F25
        {kF0 + 13, true, 0x5400}, {kF0 + 25, true, 0x5E00},   {kF0 + 12, true, 0x8600},
        {kUp, true, 0x4800},      {kDown, true, 0x5000},      {kLeft, true, 0x4B00},
        {kRight, true, 0x4D00},   {kHome, true, 0x4700},      {kEnd, true, 0x4F00},
        {kPpage, true, 0x4900},   {kNpage, true, 0x5100},     {kIc, true, 0x5200},
        {kDc, true, 0x5300},      {kBackspace, true, 0x0E08}, {kBtab, true, 0x0F00},
        {kEnter, true, 0x1C0D},   {kCtrlPgUp, true, 0x8400},  {kCtrlPgDn, true, 0x7600},
        {0x300, true, 0},  // a function key the program does not know
        {0x1B, false, 0x011B},    {'\r', false, 0x1C0D},      {'\n', false, 0x1C0A},
        {'\t', false, 0x0F09},    {0x0F, false, 0x1709},      {0x04, false, 0x2004},
        {0x7F, false, 0x0E08},    {0x08, false, 0x0E08},      {0x01, false, 0x1E01},
        {'a', false, 0x1E61},     {'A', false, 0x1E41},       {'1', false, 0x0231},
        {' ', false, 0x3920},     {'~', false, 0x297E},       {',', false, 0x332C},
        {'-', false, 0x0C2D},     {0xE9, false, 0x0082},  // é typed: its code page 437 byte
        {0x263A, false, 0},       {0x4E2D, false, 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(host::decode_key(rows[i].code, rows[i].fkey, ext), rows[i].expect)
            << "row " << i << " code 0" << std::oct << rows[i].code
            << (rows[i].fkey ? " (key)" : "");
}

// rxvt and the Linux console number Shift-F3..F10 as F13..F20.
TEST(KeyDecode, RxvtFunctionKeys) {
    host::ExtendedKeys rxvt;
    rxvt.xterm_function_keys = false;
    struct Row {
        int n;
        uint16_t expect;
    };
    const Row rows[] = {{1, 0x3B00},  {10, 0x4400}, {11, 0x8500}, {12, 0x8600},
                        {13, 0x5600}, {20, 0x5D00}, {21, 0}};
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(host::decode_key(kF0 + rows[i].n, true, rxvt), rows[i].expect)
            << "row " << i << " F" << rows[i].n;
}

TEST(KeyDecode, ExtendedCodesUnsetMatchNothing) {
    host::ExtendedKeys none;  // terminal without kPRV5 etc.
    EXPECT_EQ(host::decode_key(0, true, none), 0);
    EXPECT_EQ(host::decode_key(kF0 + 1, true, none), 0x3B00);
}

TEST(KeyDecode, EscapeSequences) {
    struct Row {
        std::string rest;
        uint16_t expect;
    };
    const Row rows[] = {
        {"", 0x011B},         // Esc alone
        {"[105;5u", 0x1709},  // CSI u: Ctrl-I told apart from Tab
        {"[13;5u", 0x1C0A},   // CSI u: Ctrl-Enter
        {"[100;5u", 0x2004},  // CSI u: Ctrl-D
        {"[9u", 0x0F09},
        {"[97u", 0x1E61},
        {"[27;5;105~", 0x1709},  // xterm modifyOtherKeys: Ctrl-I
        {"[27;5;13~", 0x1C0A},   // xterm modifyOtherKeys: Ctrl-Enter
        {"[5;5~", 0x8400},
        {"[6;5~", 0x7600},  // Ctrl-PgUp, Ctrl-PgDn
        {"[5~", 0x4900},
        {"[6~", 0x5100},
        {"[2~", 0x5200},
        {"[3~", 0x5300},
        {"[1~", 0x4700},
        {"[4~", 0x4F00},
        {"[H", 0x4700},
        {"[F", 0x4F00},
        {"[1;5H", 0x7700},
        {"[1;5F", 0x7500},
        {"[1;5D", 0x7300},
        {"[1;5C", 0x7400},
        {"[A", 0x4800},
        {"[1;2B", 0x5000},
        {"OA", 0x4800},
        {"OD", 0x4B00},
        {"OP", 0x3B00},
        {"OS", 0x3E00},
        {"[11~", 0x3B00},
        {"[15~", 0x3F00},
        {"[17~", 0x4000},
        {"[21~", 0x4400},
        {"[21;2~", 0x5D00},
        {"[1;2P", 0x5400},
        {"[[A", 0x3B00},
        {"[Z", 0x0F00},
        {"x", 0x2D00},
        {"D", 0x2000},
        {"1", 0x7800},  // Alt-X, Alt-D, Alt-1
        {"0", 0x8100},
        {"[1;3P", 0x6800},
        {"[23;3~", 0x8B00},  // Alt-0, Alt-F1, Alt-F11
        {"[23;2~", 0x8700},
        {"[24;5~", 0x8A00},  // Shift-F11, Ctrl-F12
        // sequences that are no key: dropped, never read as Esc
        {"[<0;10;5M", 0},
        {"[?1;2c", 0},
        {"[200~", 0},
        {"[99~", 0},
        {"[", 0},
        {"[12", 0},
        {"]0;title", 0},
        {"[99999999999u", 0},
        {"[1;0A", 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(host::decode_escape(rows[i].rest), rows[i].expect)
            << "row " << i << " ESC \"" << rows[i].rest << "\"";
}

}  // namespace
