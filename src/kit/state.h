// The kit's state: the screen, its windows and cursor, the video mode, the
// last frame handed to the display, the sounds, the menus being defined and
// read, the form and the Esc switch. One object, so that kit_reset is one
// assignment and nothing of an earlier run survives it. Not for the rest of
// the program.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "kit/display.h"
#include "kit/kit.h"

namespace kit::internal {

struct Window {
    int handle = 0;
    int srow = 0, scol = 0, erow = 0, ecol = 0;
    int btype = 5;
    int battr = 0, wattr = 0;  // as given; mapped when drawn
    bool border = false;
    bool shadow = false;
    uint8_t shadow_attr = 0;  // mapped when set
    int crow = 0, ccol = 0;   // the window's own cursor (interior)
    int saved_cursor_row = 0, saved_cursor_col = 0;
    std::vector<Cell> cells;

    int width() const { return ecol - scol + 1; }
    int b() const { return border ? 1 : 0; }
    int rows() const { return erow - srow + 1 - 2 * b(); }
    int cols() const { return ecol - scol + 1 - 2 * b(); }
    bool covers(int r, int c) const { return r >= srow && r <= erow && c >= scol && c <= ecol; }
    Cell& at(int r, int c) { return cells[static_cast<size_t>((r - srow) * width() + (c - scol))]; }
    Cell& in(int wrow, int wcol) { return at(srow + b() + wrow, scol + b() + wcol); }
};

struct Item {
    int row = 0, col = 0;
    std::string text;
    int schar = 0;
    int tag = 0;
    int flags = 0;
    MenuFunc select = nullptr;
    bool has_help = false;
    int help_row = 0, help_col = 0, help_attr = 0;
    std::string help;
    MenuFunc before = nullptr, after = nullptr;
};

struct Menu {
    bool own_window = false;
    int srow = 0, scol = 0, erow = 0, ecol = 0, btype = 0, battr = 0, wattr = 0;
    MenuFunc open = nullptr;
    int handle = 0;  // the menu's window while it is read (a wmenubegc menu: from the start)
    std::vector<Item> items;
    bool ended = false;
    bool running = false;
    int taginit = 0, type = 0, barwidth = 0, textpos = 0;
    int textattr = 0, scharattr = 0, noselattr = 0, barattr = 0;
    int last = -1;  // item current when the menu was last read
};

struct Field {
    int row = 0, col = 0, width = 0;
    char* buffer = nullptr;
    int conv = 0;
    InputValidFunc validate = nullptr;
    std::string edit;  // exactly `width` characters
};

struct Form {
    bool begun = false;
    bool reading = false;
    int handle = 0;
    int fieldattr = 0, textattr = 0;
    std::vector<Field> fields;
    InputKeyFunc getkey = nullptr;
    int* lastkey = nullptr;
    int cur = 0;
    int pos = 0;
    bool insert = false;  // a classic form starts in overwrite mode
};

struct State {
    Screen base{};      // the layer under all windows
    Screen composed{};  // what the screen shows
    bool dirty = true;
    std::vector<std::unique_ptr<Window>> stack;  // bottom first; the top one is active
    int next_handle = 1;

    int cur_row = 0, cur_col = 0;
    bool cur_visible = true;

    bool mono = false;
    bool snow = false;

    // The last frame handed to the display; after a reset the next present
    // sends the whole screen.
    Screen presented{};
    int presented_row = -1, presented_col = -1;
    bool presented_visible = false;
    bool presented_valid = false;

    SoundLog sound_log;
    char row_text[kCols + 1] = {};  // screen_row's answer

    std::vector<std::unique_ptr<Menu>> menus;  // definitions, the innermost last
    Form form;
    bool esc_on = true;  // setonkey_esc
};

extern State state;

}  // namespace kit::internal
