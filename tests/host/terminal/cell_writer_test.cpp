// The screen writer's bytes, played on a small model of an ANSI terminal:
// after every update the model must show the frame, whatever the terminal
// offers, and a keystroke must cost what it changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/terminal/cell_writer.h"
#include "host/terminal/cp437.h"
#include "host/terminal/style.h"

namespace {

using host::CellWriter;
using host::TermCaps;

// xterm-256color's strings, as infocmp prints them.
TermCaps xterm() {
    TermCaps c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.hpa = "\x1b[%i%p1%dG";
    c.vpa = "\x1b[%i%p1%dd";
    c.cuf = "\x1b[%p1%dC";
    c.cuf1 = "\x1b[C";
    c.cub = "\x1b[%p1%dD";
    c.cub1 = "\b";
    c.cr = "\r";
    c.sgr0 = "\x1b(B\x1b[m";
    c.setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
    c.setab = "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
    c.bold = "\x1b[1m";
    c.blink = "\x1b[5m";
    c.rev = "\x1b[7m";
    c.rep = "%p1%c\x1b[%p2%{1}%-%db";
    c.smam = "\x1b[?7h";
    c.rmam = "\x1b[?7l";
    c.am = c.xenl = true;
    return c;
}

// A terminal with nothing but absolute moves and the plain attributes, that
// scrolls when its last cell is written.
TermCaps bare() {
    TermCaps c;
    c.cup = "\x1b[%i%p1%d;%p2%dH";
    c.sgr0 = "\x1b[m";
    c.setaf = "\x1b[3%p1%dm";
    c.setab = "\x1b[4%p1%dm";
    c.bold = "\x1b[1m";
    c.rev = "\x1b[7m";
    c.am = true;
    return c;
}

TermCaps mono() {
    TermCaps c = bare();
    c.setaf.clear();
    c.setab.clear();
    return c;
}

// Just enough of an ANSI terminal to replay what the writer sends.
class Model {
public:
    struct Cell {
        char32_t ch = ' ';
        int fg = -1, bg = -1;
        bool bold = false, blink = false, rev = false;
    };
    Model(int lines, int cols, bool xenl) : lines_(lines), cols_(cols), xenl_(xenl) {
        cells_.assign(static_cast<size_t>(lines * cols), Cell{});
    }
    void play(const std::string& s) {
        for (size_t i = 0; i < s.size();) {
            const unsigned char b = static_cast<unsigned char>(s[i]);
            if (b == 0x1b) {
                i = escape(s, i + 1);
            } else if (b == '\r') {
                col_ = 0;
                pending_ = false;
                ++i;
            } else if (b == '\b') {
                if (col_ > 0) --col_;
                pending_ = false;
                ++i;
            } else {
                char32_t c = b;
                int n = 1;
                if (b >= 0xE0) {
                    c = b & 0x0F;
                    n = 3;
                } else if (b >= 0xC0) {
                    c = b & 0x1F;
                    n = 2;
                }
                for (int k = 1; k < n; ++k) c = (c << 6) | (s[i + k] & 0x3F);
                put(c);
                i += n;
            }
        }
    }
    const Cell& at(int r, int c) const { return cells_[static_cast<size_t>(r * cols_ + c)]; }
    int row() const { return row_; }
    int col() const { return col_; }
    int scrolls() const { return scrolls_; }

private:
    size_t escape(const std::string& s, size_t i) {
        if (i < s.size() && s[i] == '(') return i + 2;  // character set
        if (i >= s.size() || s[i] != '[') return i;
        ++i;
        bool priv = i < s.size() && s[i] == '?';
        if (priv) ++i;
        std::vector<int> p;
        int v = -1;
        for (; i < s.size(); ++i) {
            char ch = s[i];
            if (ch >= '0' && ch <= '9') {
                v = (v < 0 ? 0 : v * 10) + (ch - '0');
            } else if (ch == ';') {
                p.push_back(v);
                v = -1;
            } else {
                p.push_back(v);
                csi(ch, p, priv);
                return i + 1;
            }
        }
        return i;
    }
    int arg(const std::vector<int>& p, size_t k, int dflt) const {
        return k < p.size() && p[k] >= 0 ? p[k] : dflt;
    }
    void csi(char final, const std::vector<int>& p, bool priv) {
        pending_ = false;
        switch (final) {
        case 'H':
            row_ = arg(p, 0, 1) - 1;
            col_ = arg(p, 1, 1) - 1;
            break;
        case 'G': col_ = arg(p, 0, 1) - 1; break;
        case 'd': row_ = arg(p, 0, 1) - 1; break;
        case 'C': col_ += arg(p, 0, 1); break;
        case 'D': col_ -= arg(p, 0, 1); break;
        case 'b':
            for (int k = arg(p, 0, 1); k > 0; --k) put(last_);
            break;
        case 'h':
        case 'l':
            if (priv && arg(p, 0, 0) == 7) wrap_ = final == 'h';
            break;
        case 'm': sgr(p); break;
        default: ADD_FAILURE() << "unexpected CSI " << final;
        }
        if (col_ >= cols_) col_ = cols_ - 1;
        if (col_ < 0) col_ = 0;
    }
    void sgr(const std::vector<int>& p) {
        for (size_t k = 0; k < p.size(); ++k) {
            int v = p[k] < 0 ? 0 : p[k];
            if (v == 0) {
                attr_ = Cell{};
            } else if (v == 1) {
                attr_.bold = true;
            } else if (v == 5) {
                attr_.blink = true;
            } else if (v == 7) {
                attr_.rev = true;
            } else if (v >= 30 && v <= 37) {
                attr_.fg = v - 30;
            } else if (v >= 40 && v <= 47) {
                attr_.bg = v - 40;
            } else if (v >= 90 && v <= 97) {
                attr_.fg = v - 90 + 8;
            } else if (v >= 100 && v <= 107) {
                attr_.bg = v - 100 + 8;
            } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                (v == 38 ? attr_.fg : attr_.bg) = p[k + 2];
                k += 2;
            } else {
                ADD_FAILURE() << "unexpected SGR " << v;
            }
        }
    }
    void put(char32_t c) {
        if (pending_) {
            col_ = 0;
            newline();
            pending_ = false;
        }
        Cell cell = attr_;
        cell.ch = c;
        cells_[static_cast<size_t>(row_ * cols_ + col_)] = cell;
        last_ = c;
        if (col_ < cols_ - 1) {
            ++col_;
        } else if (!wrap_) {
        } else if (xenl_) {
            pending_ = true;
        } else {
            col_ = 0;
            newline();
        }
    }
    void newline() {
        if (row_ < lines_ - 1) {
            ++row_;
            return;
        }
        ++scrolls_;
        cells_.erase(cells_.begin(), cells_.begin() + cols_);
        cells_.resize(static_cast<size_t>(lines_ * cols_), Cell{});
    }

    int lines_, cols_;
    bool xenl_;
    std::vector<Cell> cells_;
    Cell attr_;
    int row_ = 0, col_ = 0;
    bool pending_ = false, wrap_ = true;
    char32_t last_ = ' ';
    int scrolls_ = 0;
};

struct Terminal {
    const char* name;
    TermCaps caps;
    int colors;
};

// Whether the model shows frame's first `rows` rows as the style rules say.
std::string mismatch(const Model& m, const kit::Screen& f, const Terminal& t, int rows, int cols,
                     bool skip_last) {
    const int colors = t.colors;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (skip_last && r == rows - 1 && c == cols - 1) continue;
            const Model::Cell& got = m.at(r, c);
            const host::CellStyle want = host::style_of(f[r][c].attr, colors);
            bool ok = got.ch == host::cp437_glyph(f[r][c].ch) && got.bold == want.bold &&
                      got.rev == want.reverse && got.blink == (want.blink && !t.caps.blink.empty());
            if (colors) ok = ok && got.fg == want.fg && got.bg == want.bg;
            if (!ok)
                return "cell " + std::to_string(r) + "," + std::to_string(c) + " char " +
                       std::to_string(f[r][c].ch) + " attr " + std::to_string(f[r][c].attr);
        }
    return {};
}

TEST(CellWriter, EveryUpdateLeavesTheFrameOnTheTerminal) {
    const Terminal terminals[] = {
        {"xterm, 16 colours", xterm(), 16},
        {"xterm, 8 colours", xterm(), 8},
        {"bare, 8 colours, scrolls at its last cell", bare(), 8},
        {"without colour", mono(), 0},
    };
    // Cells the PC screen uses: blanks, letters, box drawing, shades.
    const uint8_t chars[] = {' ', ' ', ' ', 'A', 'z', '0', 0xC9, 0xCD, 0xBA, 0xB0, 0xDB, 0xFA};
    const uint8_t attrs[] = {0x07, 0x07, 0x1F, 0x17, 0x70, 0x4E, 0x0F, 0x87, 0x30, 0x71};
    for (const Terminal& t : terminals) {
        // The size of the frame, and a larger terminal with the frame in its corner.
        for (int cols : {kit::kCols, 100}) {
            const int lines = cols == kit::kCols ? kit::kRows : 30;
            const bool xenl = t.caps.xenl;
            Model model(lines, cols, xenl);
            CellWriter writer(t.caps, t.colors);
            writer.set_terminal_size(lines, cols);
            std::mt19937 rng(7);
            kit::Screen frame;
            // The frame's bottom-right cell stays a blank: a terminal that
            // scrolls there and cannot stop doing so never shows it.
            const bool skip_last = cols == kit::kCols && t.caps.am && !xenl && t.caps.rmam.empty();
            for (int step = 0; step < 150; ++step) {
                const int edits = step % 25 == 0 ? 2000 : static_cast<int>(rng() % 40);
                for (int e = 0; e < edits; ++e) {
                    kit::Cell& cell = frame[rng() % kit::kRows][rng() % kit::kCols];
                    cell.ch = chars[rng() % sizeof chars];
                    cell.attr = attrs[rng() % sizeof attrs];
                }
                // Runs of one cell, as windows and blank lines make them.
                const int r = static_cast<int>(rng() % kit::kRows);
                const int c0 = static_cast<int>(rng() % kit::kCols);
                for (int c = c0; c < kit::kCols && c < c0 + 30; ++c) frame[r][c] = frame[r][c0];
                if (skip_last) frame[kit::kRows - 1][kit::kCols - 1] = kit::Cell{};
                const int cr = static_cast<int>(rng() % kit::kRows);
                const int cc = static_cast<int>(rng() % kit::kCols);
                model.play(writer.update(frame, kit::kRows, cr, cc));
                ASSERT_EQ(mismatch(model, frame, t, kit::kRows, kit::kCols, skip_last), "")
                    << t.name << ", " << cols << " columns, step " << step;
                ASSERT_EQ(model.row(), cr) << t.name << ", step " << step;
                ASSERT_EQ(model.col(), cc) << t.name << ", step " << step;
                ASSERT_EQ(model.scrolls(), 0) << t.name << ", step " << step;
            }
        }
    }
}

TEST(CellWriter, TheLastCellOfAScrollingTerminal) {
    struct Row {
        const char* what;
        TermCaps caps;
        bool shown;  // whether the bottom-right character reaches the screen
    } rows[] = {
        {"xenl: the cursor waits at the margin", xterm(), true},
        {"no xenl, but wrapping can be turned off",
         [] {
             TermCaps c = xterm();
             c.xenl = false;
             return c;
         }(),
         true},
        {"no xenl and no way to stop the wrap", bare(), false},
    };
    for (const Row& row : rows) {
        Model model(kit::kRows, kit::kCols, row.caps.xenl);
        CellWriter writer(row.caps, 8);
        kit::Screen frame;
        frame[kit::kRows - 1][kit::kCols - 1] = kit::Cell{'X', 0x07};
        frame[0][0] = kit::Cell{'Y', 0x07};
        model.play(writer.update(frame, kit::kRows, 10, 10));
        EXPECT_EQ(model.scrolls(), 0) << row.what;
        EXPECT_EQ(model.at(0, 0).ch, U'Y') << row.what;
        EXPECT_EQ(model.at(kit::kRows - 1, kit::kCols - 1).ch, row.shown ? U'X' : U' ') << row.what;
        EXPECT_EQ(model.row(), 10) << row.what;
        EXPECT_EQ(model.col(), 10) << row.what;
    }
}

// The 11 bytes a typed character needs on xterm: the character and one
// colour change (blue on grey, \e[34m\e[47m); the next one needs only itself.
TEST(CellWriter, ATypedCharacterCostsTheCharacterAndOneColourChange) {
    CellWriter writer(xterm(), 16);
    kit::Screen frame;
    for (int c = 0; c < kit::kCols; ++c) frame[5][c] = kit::Cell{0xCD, 0x1F};
    for (int c = 20; c < 60; ++c) frame[6][c] = kit::Cell{' ', 0x71};
    frame[7][0] = kit::Cell{'x', 0x4E};
    writer.update(frame, kit::kRows, 6, 20);
    struct Row {
        int col;
        char ch;
        size_t most;
    } typed[] = {{20, 'A', 11}, {21, 'B', 1}, {22, 'C', 1}};
    for (const Row& t : typed) {
        frame[6][t.col].ch = static_cast<uint8_t>(t.ch);
        const std::string out = writer.update(frame, kit::kRows, 6, t.col + 1);
        EXPECT_LE(out.size(), t.most) << t.ch;
        EXPECT_NE(out.find(t.ch), std::string::npos) << t.ch;
    }
}

}  // namespace
