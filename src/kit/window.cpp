// The screen and its windows.
//
// Every window keeps its own cell image (border and interior). What the
// screen shows is composed on demand: the layer under all windows, then each
// window in stack order, each preceded by its shadow. Closing a window or
// bringing one to the top therefore needs no saved copy of what lay under it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kit/internal.h"
#include "kit/kit.h"
#include "kit/state.h"
#include "pc/ascii.h"
#include "pc/keyboard.h"

int werrno = W_NOERROR;

namespace kit::internal {
State state;
}  // namespace kit::internal

namespace {

using kit::Cell;
using kit::kCols;
using kit::kRows;
using kit::internal::Window;

// The parts of the state this file works on, by their short names.
using kit::internal::state;
kit::Screen& base = state.base;
kit::Screen& composed = state.composed;
bool& dirty = state.dirty;
auto& stack = state.stack;
int& next_handle = state.next_handle;
int& cur_row = state.cur_row;
int& cur_col = state.cur_col;
bool& cur_visible = state.cur_visible;
bool& mono = state.mono;
bool& snow = state.snow;
kit::Screen& presented = state.presented;
int& presented_row = state.presented_row;
int& presented_col = state.presented_col;
bool& presented_visible = state.presented_visible;
bool& presented_valid = state.presented_valid;

// The display the host bound; a reset keeps it.
kit::Display* the_display = nullptr;

// Line characters of the border types in code page 437:
// top-left, top-right, bottom-left, bottom-right, horizontal, vertical.
struct BoxChars {
    uint8_t tl, tr, bl, br, h, v;
};
constexpr BoxChars kBoxes[5] = {
    {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3},  // 0 single
    {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA},  // 1 double
    {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xBA},  // 2 double vertical, single horizontal
    {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xB3},  // 3 single vertical, double horizontal
    {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},  // 4 solid block
};

uint8_t drawn(int attr) { return static_cast<uint8_t>(mapattr(attr) & 0xFF); }

Window* active() {
    if (stack.empty()) {
        werrno = W_NOACTIVE;
        return nullptr;
    }
    return stack.back().get();
}

Window* find(int handle) {
    for (auto& w : stack)
        if (w->handle == handle) return w.get();
    return nullptr;
}

void draw_top(Window& w) {
    if (!w.border) return;
    const BoxChars& bx = kBoxes[w.btype];
    uint8_t a = drawn(w.battr);
    w.at(w.srow, w.scol) = {bx.tl, a};
    w.at(w.srow, w.ecol) = {bx.tr, a};
    for (int c = w.scol + 1; c < w.ecol; ++c) w.at(w.srow, c) = {bx.h, a};
}

void draw_border(Window& w) {
    if (!w.border) return;
    const BoxChars& bx = kBoxes[w.btype];
    uint8_t a = drawn(w.battr);
    draw_top(w);
    w.at(w.erow, w.scol) = {bx.bl, a};
    w.at(w.erow, w.ecol) = {bx.br, a};
    for (int c = w.scol + 1; c < w.ecol; ++c) w.at(w.erow, c) = {bx.h, a};
    for (int r = w.srow + 1; r < w.erow; ++r) {
        w.at(r, w.scol) = {bx.v, a};
        w.at(r, w.ecol) = {bx.v, a};
    }
}

void fill_interior(Window& w, int attr) {
    Cell blank{' ', drawn(attr)};
    for (int r = 0; r < w.rows(); ++r)
        for (int c = 0; c < w.cols(); ++c) w.in(r, c) = blank;
}

void compose() {
    if (!dirty) return;
    std::memcpy(composed, base, sizeof composed);
    for (auto& wp : stack) {
        Window& w = *wp;
        if (w.shadow) {
            // Two columns on the right from one row down, one row below from
            // two columns in: the light seems to come from the upper left.
            for (int r = w.srow + 1; r <= w.erow + 1 && r < kRows; ++r)
                for (int c = w.ecol + 1; c <= w.ecol + 2 && c < kCols; ++c)
                    composed[r][c].attr = w.shadow_attr;
            if (w.erow + 1 < kRows)
                for (int c = w.scol + 2; c <= w.ecol && c < kCols; ++c)
                    composed[w.erow + 1][c].attr = w.shadow_attr;
        }
        for (int r = w.srow; r <= w.erow; ++r)
            for (int c = w.scol; c <= w.ecol; ++c) composed[r][c] = w.at(r, c);
    }
    dirty = false;
}

void place_cursor(Window& w) {
    int c = std::min(w.ccol, std::max(w.cols() - 1, 0));
    cur_row = w.srow + w.b() + w.crow;
    cur_col = w.scol + w.b() + c;
}

void scroll_window(Window& w, int count, int direction) {
    int rows = w.rows(), cols = w.cols();
    if (rows <= 0 || cols <= 0 || count <= 0) return;
    count = std::min(count, rows);
    Cell blank{' ', drawn(w.wattr)};
    if (direction == SUP) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                w.in(r, c) = r + count < rows ? w.in(r + count, c) : blank;
    } else {
        for (int r = rows - 1; r >= 0; --r)
            for (int c = 0; c < cols; ++c) w.in(r, c) = r - count >= 0 ? w.in(r - count, c) : blank;
    }
    dirty = true;
}

void new_line(Window& w) {
    w.ccol = 0;
    if (++w.crow >= w.rows()) {
        scroll_window(w, 1, SUP);
        w.crow = w.rows() - 1;
    }
}

// Teletype output: the cursor may rest one past the last column, and the
// next character then wraps, so a text that exactly fills a row does not
// leave an empty row behind it.
void emit(Window& w, const char* s, size_t n) {
    if (w.rows() <= 0 || w.cols() <= 0) return;
    for (size_t i = 0; i < n; ++i) {
        uint8_t ch = static_cast<uint8_t>(s[i]);
        if (ch == ascii::kEsc) {
            if (i + 2 < n && (s[i + 1] == 'F' || s[i + 1] == 'B')) {
                int colour = static_cast<uint8_t>(s[i + 2]) % 8;
                if (s[i + 1] == 'F')
                    w.wattr = (w.wattr & ~0x07) | colour;
                else
                    w.wattr = (w.wattr & ~0x70) | (colour << 4);
                i += 2;
            }
            continue;
        }
        if (ch == '\n') {
            new_line(w);
            continue;
        }
        if (ch == '\r') {
            w.ccol = 0;
            continue;
        }
        if (ch == '\t') {
            int stop = (std::min(w.ccol, w.cols()) / 8 + 1) * 8;
            std::string blanks(static_cast<size_t>(stop - std::min(w.ccol, w.cols())), ' ');
            emit(w, blanks.data(), blanks.size());
            continue;
        }
        if (ch == '\b') {
            if (w.ccol > 0) w.ccol = std::min(w.ccol, w.cols()) - 1;
            continue;
        }
        if (w.ccol >= w.cols()) new_line(w);
        w.in(w.crow, w.ccol) = {ch, drawn(w.wattr)};
        ++w.ccol;
    }
    dirty = true;
    place_cursor(w);
}

bool interior_pos_ok(const Window& w, int wrow, int wcol) {
    if (wrow < 0 || wrow >= w.rows() || wcol < 0 || wcol >= w.cols()) {
        werrno = W_INVCOORD;
        return false;
    }
    return true;
}

int line_char(int btype, bool vertical) {
    if (btype < 0 || btype > 4) return ' ';
    return vertical ? kBoxes[btype].v : kBoxes[btype].h;
}

// The kit shows every wait on a current screen.
const bool flush_hook_installed = (pc::set_flush_hook(kit_flush), true);

}  // namespace

namespace kit {

void set_display(Display* d) {
    the_display = d;
    presented_valid = false;
}
Display* display() { return the_display; }

const Screen& screen() {
    compose();
    return composed;
}

SoundLog& sounds() { return state.sound_log; }

}  // namespace kit

namespace kit::internal {

bool interior(int handle, Interior& out) {
    Window* w = find(handle);
    if (!w) return false;
    out = {w->srow + w->b(), w->scol + w->b(), w->rows(), w->cols()};
    return true;
}

bool write_in(int handle, int wrow, int wcol, int attr, const char* text, size_t n) {
    Window* w = find(handle);
    if (!w) return false;
    if (wrow < 0 || wrow >= w->rows() || wcol < 0) return true;
    uint8_t a = drawn(attr);
    for (size_t i = 0; i < n && wcol + static_cast<int>(i) < w->cols(); ++i)
        w->in(wrow, wcol + static_cast<int>(i)) = {static_cast<uint8_t>(text[i]), a};
    dirty = true;
    return true;
}

void set_cursor(int row, int col) {
    cur_row = std::clamp(row, 0, kRows - 1);
    cur_col = std::clamp(col, 0, kCols - 1);
}

}  // namespace kit::internal

// ---------------------------------------------------------------- video

void videoinit() {
    int mode = the_display ? the_display->video_mode() : 3;
    if (mode == 7) mono = true;
}

int vidtype() { return the_display ? the_display->adapter_type() : 11; }

int setvparam(int setting) {
    switch (setting) {
    case 1:
        // Snow appears only on a CGA's memory; there is no shadow buffer here.
        if (vidtype() != 8) return -1;
        snow = true;
        return 0;
    case 3: mono = true; return 0;
    case 4: mono = false; return 0;
    default: return -1;
    }
}

bool monochrome() { return mono; }

int mapattr(int attr) {
    if (!mono) return attr;
    int bg = (attr >> 4) & 0x07;
    // Green, cyan, brown and light grey backgrounds read as "light" on a
    // monochrome monitor and become reverse video.
    if (bg == 2 || bg == 3 || bg == 6 || bg == 7) return 0x70 | (attr & 0x80);
    if ((attr & 0x0F) == 0x08) attr &= ~0x08;  // dark grey would be invisible as intense black
    return 0x07 | (attr & 0x88);
}

int revsattr(int attr) { return (attr & 0x88) | ((attr & 0x07) << 4) | ((attr >> 4) & 0x07); }

void hidecur() { cur_visible = false; }
void showcur() { cur_visible = true; }

void clrscrn() {
    compose();
    int attr = composed[cur_row][cur_col].attr;
    for (auto& row : base)
        for (auto& cell : row) cell = {' ', static_cast<uint8_t>(attr)};
    dirty = true;
}

void cclrscrn(int attr) {
    uint8_t a = drawn(attr);
    for (auto& row : base)
        for (auto& cell : row) cell = {' ', a};
    dirty = true;
}

void gotoxy(int x, int y) { kit::internal::set_cursor(y - 1, x - 1); }

void printc(int row, int col, int attr, int ch) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) {
        werrno = W_INVCOORD;
        return;
    }
    Cell cell{static_cast<uint8_t>(ch), drawn(attr)};
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if ((*it)->covers(row, col)) {
            (*it)->at(row, col) = cell;
            dirty = true;
            return;
        }
    }
    base[row][col] = cell;
    dirty = true;
}

void kit_flush() {
    if (!the_display) return;
    compose();
    if (presented_valid && cur_row == presented_row && cur_col == presented_col &&
        cur_visible == presented_visible && std::memcmp(presented, composed, sizeof composed) == 0)
        return;
    std::memcpy(presented, composed, sizeof presented);
    presented_row = cur_row;
    presented_col = cur_col;
    presented_visible = cur_visible;
    presented_valid = true;
    the_display->present(composed, cur_row, cur_col, cur_visible);
}

// ---------------------------------------------------------------- windows

int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr) {
    if (btype < 0 || btype > 5) {
        werrno = W_INVBTYPE;
        return 0;
    }
    bool border = btype != 5;
    int minimum = border ? 1 : 0;  // a bordered window needs room for its two edges
    if (srow < 0 || scol < 0 || erow >= kRows || ecol >= kCols || erow - srow < minimum ||
        ecol - scol < minimum) {
        werrno = W_INVCOORD;
        return 0;
    }
    auto w = std::make_unique<Window>();
    w->handle = next_handle++;
    w->srow = srow;
    w->scol = scol;
    w->erow = erow;
    w->ecol = ecol;
    w->btype = btype;
    w->battr = battr;
    w->wattr = wattr;
    w->border = border;
    w->saved_cursor_row = cur_row;
    w->saved_cursor_col = cur_col;
    w->cells.assign(static_cast<size_t>((erow - srow + 1) * (ecol - scol + 1)), Cell{});
    draw_border(*w);
    fill_interior(*w, wattr);
    stack.push_back(std::move(w));
    dirty = true;
    werrno = W_NOERROR;
    return stack.back()->handle;
}

int wclose() {
    Window* w = active();
    if (!w) return -1;
    cur_row = w->saved_cursor_row;
    cur_col = w->saved_cursor_col;
    stack.pop_back();
    dirty = true;
    werrno = W_NOERROR;
    return 0;
}

int wcloseall() {
    if (stack.empty()) {
        werrno = W_NOACTIVE;
        return -1;
    }
    while (!stack.empty()) wclose();
    return 0;
}

int wactiv(int handle) {
    auto it = std::find_if(stack.begin(), stack.end(),
                           [handle](const auto& w) { return w->handle == handle; });
    if (it == stack.end()) {
        werrno = W_NOTFOUND;
        return -1;
    }
    std::unique_ptr<Window> w = std::move(*it);
    stack.erase(it);
    stack.push_back(std::move(w));
    dirty = true;
    werrno = W_NOERROR;
    return 0;
}

int whandle() { return stack.empty() ? 0 : stack.back()->handle; }

int wshadow(int attr) {
    Window* w = active();
    if (!w) return -1;
    w->shadow = true;
    w->shadow_attr = drawn(attr);
    dirty = true;
    return 0;
}

int wtitle(const char* str, int pos, int attr) {
    Window* w = active();
    if (!w) return -1;
    if (!w->border) {
        werrno = W_NOBORDER;
        return -1;
    }
    draw_top(*w);
    int room = w->width() - 2;  // between the corners
    int len = std::min(static_cast<int>(std::strlen(str)), room);
    int start;
    switch (pos) {
    case 1: start = w->scol + 2; break;
    case 3: start = w->ecol - 2 - len + 1; break;
    default: start = w->scol + (w->width() - len) / 2; break;
    }
    start = std::clamp(start, w->scol + 1, w->ecol - len);
    uint8_t a = drawn(attr);
    for (int i = 0; i < len; ++i) w->at(w->srow, start + i) = {static_cast<uint8_t>(str[i]), a};
    dirty = true;
    return 0;
}

int wmessage(const char* str, int where, int offs, int attr) {
    Window* w = active();
    if (!w) return -1;
    if (!w->border) {
        werrno = W_NOBORDER;
        return -1;
    }
    int row = where == 0 ? w->srow : w->erow;
    int col = w->scol + std::max(offs, 1);
    uint8_t a = drawn(attr);
    for (const char* p = str; *p && col < w->ecol; ++p, ++col)
        w->at(row, col) = {static_cast<uint8_t>(*p), a};
    dirty = true;
    return 0;
}

int wcenters(int wrow, int attr, const char* str) {
    Window* w = active();
    if (!w) return -1;
    if (!interior_pos_ok(*w, wrow, 0)) return -1;
    int len = static_cast<int>(std::strlen(str));
    if (len > w->cols()) {
        werrno = W_STRLONG;
        return -1;
    }
    return wprints(wrow, (w->cols() - len) / 2, attr, str);
}

int wprints(int wrow, int wcol, int attr, const char* str) {
    Window* w = active();
    if (!w) return -1;
    if (!interior_pos_ok(*w, wrow, wcol)) return -1;
    kit::internal::write_in(w->handle, wrow, wcol, attr, str, std::strlen(str));
    werrno = W_NOERROR;
    return 0;
}

int wprintc(int wrow, int wcol, int attr, int ch) {
    Window* w = active();
    if (!w) return -1;
    if (!interior_pos_ok(*w, wrow, wcol)) return -1;
    w->in(wrow, wcol) = {static_cast<uint8_t>(ch), drawn(attr)};
    dirty = true;
    return 0;
}

int wprintf(const char* fmt, ...) {
    Window* w = active();
    if (!w) return -1;
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        va_end(ap);
        werrno = W_INVFORMT;
        return -1;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    // Emitted by length: a %c of 0 (as after ESC F) is part of the output.
    emit(*w, text.data(), static_cast<size_t>(n));
    return n;
}

int wputs(const char* str) {
    Window* w = active();
    if (!w) return -1;
    emit(*w, str, std::strlen(str));
    return 0;
}

int wcclear(int attr) {
    Window* w = active();
    if (!w) return -1;
    fill_interior(*w, attr);
    w->crow = w->ccol = 0;
    dirty = true;
    return 0;
}

int wclreol() {
    Window* w = active();
    if (!w) return -1;
    if (w->crow >= w->rows()) return 0;
    Cell blank{' ', drawn(w->wattr)};
    for (int c = w->ccol; c < w->cols(); ++c) w->in(w->crow, c) = blank;
    dirty = true;
    return 0;
}

int wgotoxy(int wrow, int wcol) {
    if (wpgotoxy(wrow, wcol) != 0) return -1;
    place_cursor(*stack.back());
    return 0;
}

int wpgotoxy(int wrow, int wcol) {
    Window* w = active();
    if (!w) return -1;
    if (!interior_pos_ok(*w, wrow, wcol)) return -1;
    w->crow = wrow;
    w->ccol = wcol;
    return 0;
}

int wscroll(int count, int direction) {
    Window* w = active();
    if (!w) return -1;
    scroll_window(*w, count, direction);
    return 0;
}

int whline(int wrow, int wcol, int count, int btype, int attr) {
    Window* w = active();
    if (!w) return -1;
    if (!interior_pos_ok(*w, wrow, wcol)) return -1;
    Cell cell{static_cast<uint8_t>(line_char(btype, false)), drawn(attr)};
    for (int c = wcol; c < wcol + count && c < w->cols(); ++c) w->in(wrow, c) = cell;
    dirty = true;
    return 0;
}

int wvline(int wrow, int wcol, int count, int btype, int attr) {
    Window* w = active();
    if (!w) return -1;
    if (!interior_pos_ok(*w, wrow, wcol)) return -1;
    Cell cell{static_cast<uint8_t>(line_char(btype, true)), drawn(attr)};
    for (int r = wrow; r < wrow + count && r < w->rows(); ++r) w->in(r, wcol) = cell;
    dirty = true;
    return 0;
}

int wrows() {
    Window* w = active();
    return w ? w->rows() : 0;
}

int wcols() {
    Window* w = active();
    return w ? w->cols() : 0;
}

WinRect wrect() {
    Window* w = active();
    if (!w) return {0, 0, 0, 0, false};
    return {w->srow, w->scol, w->erow, w->ecol, w->border};
}

// ---------------------------------------------------------------- test support

const char* screen_row(int row) {
    char* text = state.row_text;
    compose();
    row = std::clamp(row, 0, kRows - 1);
    for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(composed[row][c].ch);
    text[kCols] = '\0';
    return text;
}

int screen_attr(int row, int col) {
    if (row < 0 || row >= kRows || col < 0 || col >= kCols) return -1;
    compose();
    return composed[row][col].attr;
}

int cursor_row() { return cur_row; }
int cursor_col() { return cur_col; }
bool cursor_visible() { return cur_visible; }

void kit_reset() {
    state = kit::internal::State{};
    werrno = W_NOERROR;
}
