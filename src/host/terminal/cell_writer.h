// The bytes that bring a terminal from the frame it shows to the next one.
// curses returns the terminal to its normal attributes at the end of every
// update, so each keystroke paid for a reset and a colour change back; this
// writer keeps the attributes and the cursor where the last update left
// them and sends only the changed cells, each move and each attribute change
// in the shortest form the terminal's terminfo entry offers.
#pragma once
#include <string>

#include "kit/display.h"

namespace host {

// The terminfo strings the writer uses; an empty one is a capability the
// terminal does not have. cup and sgr0 are required.
struct TermCaps {
    std::string cup, hpa, vpa, cuf, cuf1, cub, cub1, cr;
    std::string sgr0, setaf, setab, bold, blink, rev;
    std::string rep, smam, rmam;
    bool am = false, xenl = false;
};

// Reads the capabilities of the terminal set up by newterm or setupterm.
TermCaps caps_from_terminfo();

class CellWriter {
public:
    // colors as in style_of: 16, 8, or 0 for a terminal without colour.
    CellWriter(TermCaps caps, int colors);

    // The terminal's size, for the cells that wrap or scroll when written.
    void set_terminal_size(int lines, int cols);

    // The terminal was redrawn or cleared behind the writer's back: every
    // cell is sent next time, from unknown attributes and cursor.
    void invalidate();

    // The bytes that make the terminal show frame's first `rows` rows with
    // the cursor at (cursor_row, cursor_col). Records the frame as shown.
    std::string update(const kit::Screen& frame, int rows, int cursor_row, int cursor_col);

    // Normal attributes, for handing the terminal back.
    std::string reset();

private:
    struct Attr {
        short fg = -1, bg = -1;
        bool bold = false, blink = false, rev = false;
        bool known = false;
        bool operator==(const Attr& o) const {
            return fg == o.fg && bg == o.bg && bold == o.bold && blink == o.blink && rev == o.rev &&
                   known == o.known;
        }
    };
    struct State {
        Attr attr;
        int row = -1, col = -1;  // -1: not known
    };

    Attr attr_of(const kit::Cell& cell) const;
    void set_attr(const Attr& want, State& st, std::string& out) const;
    std::string move(const State& st, int row, int col) const;
    void put_cells(const kit::Screen& frame, int row, int from, int to, State& st,
                   std::string& out) const;
    bool last_cell(int row, int col) const { return row == lines_ - 1 && col == cols_ - 1; }

    TermCaps caps_;
    int colors_;
    int lines_ = kit::kRows, cols_ = kit::kCols;
    State st_;
    kit::Cell shown_[kit::kRows][kit::kCols];
    bool shown_valid_ = false;
};

}  // namespace host
