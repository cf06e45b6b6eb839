#include "host/terminal/cell_writer.h"

#include <utility>
#include <vector>

#include "host/terminal/cp437.h"
#include "host/terminal/curses_api.h"
#include "host/terminal/style.h"

namespace host {

namespace {

std::string cap_string(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    if (!s || s == reinterpret_cast<const char*>(-1)) return {};
    return s;
}

bool cap_flag(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

std::string expand(const std::string& cap, long a) {
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), a);
    return s ? s : "";
}

std::string expand(const std::string& cap, long a, long b) {
    if (cap.empty()) return {};
    const char* s = tiparm(cap.c_str(), a, b);
    return s ? s : "";
}

// The shortest non-empty candidate.
void keep_shorter(std::string& best, std::string candidate) {
    if (!candidate.empty() && (best.empty() || candidate.size() < best.size()))
        best = std::move(candidate);
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

TermCaps caps_from_terminfo() {
    TermCaps c;
    c.cup = cap_string("cup");
    c.hpa = cap_string("hpa");
    c.vpa = cap_string("vpa");
    c.cuf = cap_string("cuf");
    c.cuf1 = cap_string("cuf1");
    c.cub = cap_string("cub");
    c.cub1 = cap_string("cub1");
    c.cr = cap_string("cr");
    c.sgr0 = cap_string("sgr0");
    c.setaf = cap_string("setaf");
    c.setab = cap_string("setab");
    c.bold = cap_string("bold");
    c.blink = cap_string("blink");
    c.rev = cap_string("rev");
    c.rep = cap_string("rep");
    c.smam = cap_string("smam");
    c.rmam = cap_string("rmam");
    c.am = cap_flag("am");
    c.xenl = cap_flag("xenl");
    return c;
}

CellWriter::CellWriter(TermCaps caps, int colors) : caps_(std::move(caps)), colors_(colors) {
    if (caps_.setaf.empty() || caps_.setab.empty()) colors_ = 0;
}

void CellWriter::set_terminal_size(int lines, int cols) {
    if (lines != lines_ || cols != cols_) invalidate();
    lines_ = lines;
    cols_ = cols;
}

void CellWriter::invalidate() {
    shown_valid_ = false;
    st_ = State{};
}

CellWriter::Attr CellWriter::attr_of(const kit::Cell& cell) const {
    const CellStyle s = style_of(cell.attr, colors_);
    Attr a;
    a.known = true;
    if (colors_) {
        a.fg = s.fg;
        a.bg = s.bg;
    }
    a.bold = s.bold && !caps_.bold.empty();
    a.blink = s.blink && !caps_.blink.empty();
    a.rev = s.reverse && !caps_.rev.empty();
    return a;
}

void CellWriter::set_attr(const Attr& want, State& st, std::string& out) const {
    Attr& cur = st.attr;
    if (cur == want) return;
    // Only sgr0 turns bold, blink or reverse off; it also drops the colours.
    if (!cur.known || (cur.bold && !want.bold) || (cur.blink && !want.blink) ||
        (cur.rev && !want.rev)) {
        out += caps_.sgr0;
        cur = Attr{};
        cur.known = true;
    }
    if (colors_) {
        if (cur.fg != want.fg) out += expand(caps_.setaf, want.fg);
        if (cur.bg != want.bg) out += expand(caps_.setab, want.bg);
    }
    if (want.bold && !cur.bold) out += caps_.bold;
    if (want.blink && !cur.blink) out += caps_.blink;
    if (want.rev && !cur.rev) out += caps_.rev;
    cur = want;
}

std::string CellWriter::move(const State& st, int row, int col) const {
    if (st.row == row && st.col == col) return {};
    std::string best = expand(caps_.cup, row, col);
    if (st.row == row && st.col >= 0) {
        keep_shorter(best, expand(caps_.hpa, col));
        if (col == 0) keep_shorter(best, caps_.cr);
        if (col == st.col + 1) keep_shorter(best, caps_.cuf1);
        if (col == st.col - 1) keep_shorter(best, caps_.cub1);
        if (col > st.col) keep_shorter(best, expand(caps_.cuf, col - st.col));
        if (col < st.col) keep_shorter(best, expand(caps_.cub, st.col - col));
    } else if (st.col == col && st.row >= 0) {
        keep_shorter(best, expand(caps_.vpa, row));
    }
    return best;
}

// Sends cells [from, to) of a row, the cursor standing at the first.
void CellWriter::put_cells(const kit::Screen& frame, int row, int from, int to, State& st,
                           std::string& out) const {
    for (int c = from; c < to;) {
        const kit::Cell& cell = frame[row][c];
        const Attr want = attr_of(cell);
        if (last_cell(row, c) && caps_.am && !caps_.xenl) {
            // Writing the terminal's last cell would scroll it.
            if (caps_.rmam.empty() || caps_.smam.empty()) return;
            set_attr(want, st, out);
            out += caps_.rmam;
            append_utf8(out, cp437_glyph(cell.ch));
            out += caps_.smam;
            st.row = st.col = -1;
            return;
        }
        set_attr(want, st, out);
        const char32_t glyph = cp437_glyph(cell.ch);
        int same = 1;
        while (c + same < to && frame[row][c + same] == cell &&
               !(last_cell(row, c + same) && caps_.am && !caps_.xenl))
            ++same;
        std::string one;
        append_utf8(one, glyph);
        std::string plain;
        for (int i = 0; i < same; ++i) plain += one;
        std::string repeated;
        // rep takes its character as one byte.
        if (same > 1 && glyph < 0x80) repeated = expand(caps_.rep, static_cast<long>(glyph), same);
        out += !repeated.empty() && repeated.size() < plain.size() ? repeated : plain;
        c += same;
        // After the last column the cursor waits to wrap, or has wrapped:
        // the next move must not count from it.
        if (c >= cols_) {
            st.row = st.col = -1;
        } else {
            st.col = c;
        }
    }
}

std::string CellWriter::update(const kit::Screen& frame, int rows, int cursor_row, int cursor_col) {
    std::string out;
    if (rows > kit::kRows) rows = kit::kRows;
    auto changed = [&](int r, int c) { return !shown_valid_ || !(shown_[r][c] == frame[r][c]); };
    for (int r = 0; r < rows && r < lines_; ++r) {
        const int width = cols_ < kit::kCols ? cols_ : kit::kCols;
        // The row's runs of changed cells.
        std::vector<std::pair<int, int>> runs;
        for (int c = 0; c < width;) {
            if (!changed(r, c)) {
                ++c;
                continue;
            }
            int end = c;
            while (end < width && changed(r, end)) ++end;
            runs.emplace_back(c, end);
            c = end;
        }
        for (size_t i = 0; i < runs.size();) {
            // Unchanged cells between two runs are sent again where that
            // costs less than stepping over them.
            int from = runs[i].first, to = runs[i].second;
            size_t j = i + 1;
            for (; j < runs.size(); ++j) {
                State a = st_, b = st_;
                std::string joined = move(a, r, from), apart = move(b, r, from);
                a.row = b.row = r;
                a.col = b.col = from;
                put_cells(frame, r, from, runs[j].second, a, joined);
                put_cells(frame, r, from, to, b, apart);
                if (b.row < 0) break;
                apart += move(b, r, runs[j].first);
                b.col = runs[j].first;
                put_cells(frame, r, runs[j].first, runs[j].second, b, apart);
                if (joined.size() > apart.size()) break;
                to = runs[j].second;
            }
            std::string step = move(st_, r, from);
            State next = st_;
            next.row = r;
            next.col = from;
            // So may the cells between the cursor and the run.
            if (st_.row == r && st_.col >= 0 && st_.col < from && !step.empty()) {
                State trial = st_;
                std::string again;
                put_cells(frame, r, st_.col, from, trial, again);
                if (trial.row == r && trial.col == from && again.size() < step.size()) {
                    step = std::move(again);
                    next = trial;
                }
            }
            out += step;
            st_ = next;
            put_cells(frame, r, from, to, st_, out);
            i = j;
        }
    }
    for (int r = 0; r < kit::kRows; ++r)
        for (int c = 0; c < kit::kCols; ++c) shown_[r][c] = frame[r][c];
    shown_valid_ = true;
    out += move(st_, cursor_row, cursor_col);
    st_.row = cursor_row;
    st_.col = cursor_col;
    return out;
}

std::string CellWriter::reset() {
    std::string out = caps_.sgr0;
    st_.attr = Attr{};
    return out;
}

}  // namespace host
