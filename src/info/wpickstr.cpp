/*
 * Runs a multi-column pick list in its own window until a key ends it. wpickstr has pick_layout
 * measure the strings and fill one r_t, opens the window, then turns each key into new values of
 * curr, first and last and a redraw of a slot, a row or the whole view. The view moves by whole
 * rows: first begins a row, and last ends a row or the list. Slot positions are worked out from
 * first, so the old bar has to be repainted plain before curr or first changes, unless the whole
 * window is redrawn afterwards.
 */
#include "info/wpickstr.h"

#include <cstring>

#include "kit/kit.h"
#include "pc/ascii.h"
#include "pc/keyboard.h"

namespace zavo {
namespace {

constexpr int kUpArrow = 24;  // CP437 arrow glyphs
constexpr int kDownArrow = 25;

// Writes one slot: the string's characters, then blanks to maxstrlen.
// Slots past the end of the list are blanks.
void draw_slot(const char* const* strarr, const r_t& r, int elem, int wrow, int attr) {
    int col = slot_col(r, (elem - r.first) % r.strsperline);
    const char* s = elem <= r.lastelem ? strarr[elem] : "";
    // Padding to the longest string gives the bar the same width on every string and wipes longer
    // text that stood in the slot before.
    for (int i = 0; i < r.maxstrlen; ++i) {
        // Through unsigned char, glyph codes above 127 stay positive where plain char is signed.
        int ch = *s ? static_cast<unsigned char>(*s++) : ' ';
        wprintc(wrow, col + i, attr, ch);
    }
}

// An empty string yields 0, which is never searched for, because wpickstr drops keys whose low
// byte is 0.
int first_upper(const char* s) { return ascii::to_upper(static_cast<unsigned char>(s[0])); }

// The next string after curr whose first character is ch, else the first
// one before it; -1 when none (the current string itself never matches).
int find_next(const char* const* strarr, const r_t& r, int ch) {
    int up = ascii::to_upper(ch);
    // Starting after curr makes a repeated key cycle: with matches at 2, 5 and 8 and the bar on 5,
    // it goes to 8, then 2, then 5.
    for (int i = r.curr + 1; i <= r.lastelem; ++i)
        if (first_upper(strarr[i]) == up) return i;
    for (int i = 0; i < r.curr && i <= r.lastelem; ++i)
        if (first_upper(strarr[i]) == up) return i;
    return -1;
}

}  // namespace

int e_begline(const r_t& r, int elem) { return (elem / r.strsperline) * r.strsperline; }

// The last row may be partly filled, so its end is cut to lastelem: with 3 columns and 8 strings,
// element 6 gives 7, not 8.
int e_endline(const r_t& r, int elem) {
    int end = (elem / r.strsperline + 1) * r.strsperline - 1;
    return end < r.numelems ? end : r.lastelem;
}

// First string of a full view whose bottom row holds lelem. With 3 columns and 15 rows, lelem 50
// lies in the row starting at 48, so the view starts at 48 + 3 - 45 = 6. Near the top of the list
// the result is held at 0.
int e_begwin(const r_t& r, int lelem) {
    int beg = e_begline(r, lelem) + r.strsperline - r.strsperwin;
    return beg > 0 ? beg : 0;
}

int e_endwin(const r_t& r, int felem) {
    int end = felem + r.strsperwin - 1;
    return end < r.lastelem ? end : r.lastelem;
}

int slot_col(const r_t& r, int j) { return j * r.maxstrlen + (j + 1) * r.gapspaces + r.xtraspaces; }

int pick_layout(r_t& r, const char* const* strarr, int srow, int scol, int erow, int& ecol,
                int btype, int bordattr, int winattr, int barattr) {
    std::memset(&r, 0, sizeof r);
    int n = 0, longest = 0;
    for (; strarr && strarr[n]; ++n) {
        int len = static_cast<int>(std::strlen(strarr[n]));
        if (len > longest) longest = len;
    }
    r.numelems = n;
    r.lastelem = n - 1;
    r.maxstrlen = longest;
    r.winattr = winattr;
    r.bordattr = bordattr;
    // On a monochrome display the caller's bar attribute is ignored and the reverse of the window
    // attribute is used.
    r.barattr = monochrome() ? revsattr(winattr) : barattr;

    int border = btype == 5 ? 0 : 1;
    // The inverse of the wwidth formula below: scol 10 and a longest string of 12 with a border
    // give ecol 23, hence wwidth 12. ecol is a reference, so wpickstr opens the window with the
    // computed value.
    if (ecol == -1) ecol = scol + border + r.maxstrlen + border - 1;
    r.wwidth = ecol - scol - 2 * border + 1;
    r.wheight = erow - srow - 2 * border + 1;
    if (r.maxstrlen > r.wwidth) {
        werrno = W_STRLONG;
        return -1;
    }
    // A border with nothing inside leaves no row for the bar: the keys would
    // walk it off the list.
    if (r.wheight < 1) {
        werrno = W_INVCOORD;
        return -1;
    }

    // Two columns are reserved per string plus two more, so a count from this division leaves at
    // least two blanks around each string. Width 76 and longest 10 give 74 / 12 = 6 columns, 16
    // spare blanks, gaps of 16 / 7 = 2 and one extra at the left; slots then start at 3, 15, 27
    // and so on. The minimum of 1 covers a window barely as wide as the string, where the gap can
    // be 0.
    r.strsperline = (r.wwidth - 2) / (r.maxstrlen + 2);
    if (r.strsperline < 1) r.strsperline = 1;
    r.fillspaces = r.wwidth - r.strsperline * r.maxstrlen;
    r.gapspaces = r.fillspaces / (r.strsperline + 1);
    r.xtraspaces = (r.fillspaces % (r.strsperline + 1)) / 2;
    r.strsperwin = r.strsperline * r.wheight;

    r.first = r.curr = 0;
    // An empty list gets last -1 while curr is 0, so the drawing code has to test against lastelem
    // before showing a bar.
    r.last = r.numelems < r.strsperwin ? r.lastelem : r.strsperwin - 1;
    return 0;
}

void update_curr(const char* const* strarr, r_t& r, int bar) {
    // A bar outside the view (possible only in a one-row window) or past the
    // end of an empty list has nothing to draw.
    if (r.curr > r.lastelem || r.curr < r.first || r.curr > r.last) return;
    int wrow = (r.curr - r.first) / r.strsperline;
    wgotoxy(wrow, slot_col(r, (r.curr - r.first) % r.strsperline));
    draw_slot(strarr, r, r.curr, wrow, bar ? r.barattr : r.winattr);
}

// Redraws a whole row, including blank slots after the last string, which clears what the row
// showed before. upcurr 0 leaves the bar out even if curr is in this row, for callers that are
// about to move it.
void update_line(const char* const* strarr, r_t& r, int wrow, int upcurr) {
    int elem = r.first + wrow * r.strsperline;
    for (int j = 0; j < r.strsperline; ++j, ++elem) {
        bool bar = upcurr && elem == r.curr && elem <= r.lastelem;
        draw_slot(strarr, r, elem, wrow, bar ? r.barattr : r.winattr);
    }
}

void update_window(const char* const* strarr, r_t& r) {
    for (int wrow = 0; wrow < r.wheight; ++wrow) update_line(strarr, r, wrow, 1);
}

// An index outside the list selects the first string. Inside the view only two slots are
// repainted; otherwise the view is rebuilt around elem.
void goto_item(r_t& r, const char* const* strarr, int elem) {
    if (elem < 0 || elem > r.lastelem) elem = 0;
    if (elem >= r.first && elem <= r.last) {
        update_curr(strarr, r, 0);
        r.curr = elem;
        update_curr(strarr, r, 1);
        return;
    }
    r.curr = elem;
    // The row of elem goes to the top unless the list ends too soon; first is then counted back
    // from last to keep the view full. With 3 columns, 15 rows and 100 strings, elem 70 gives last
    // 99 and first 57, which puts the bar in row 4.
    r.last = e_endwin(r, e_begline(r, elem));
    r.first = e_begwin(r, r.last);
    update_window(strarr, r);
}

// Moves the view one row further down the list. upcurr 0 leaves the bar to the caller, and 2
// carries it into the new row when that row has a string in its column.
void scroll_up(const char* const* strarr, r_t& r, int upcurr) {
    if (r.last == r.lastelem) return;
    if (upcurr) update_curr(strarr, r, 0);
    r.first += r.strsperline;
    r.last = e_endline(r, r.last + 1);
    if (upcurr == 2 && r.curr + r.strsperline <= r.last) r.curr += r.strsperline;
    // In a one-row window the new row is also the top row; nothing is left to shift, and redrawing
    // the row is enough.
    if (e_begline(r, r.last) != r.first) wscroll(1, SUP);
    update_line(strarr, r, r.wheight - 1, upcurr);
}

void scroll_down(const char* const* strarr, r_t& r, int upcurr) {
    if (r.first == 0) return;
    if (upcurr) update_curr(strarr, r, 0);
    r.first -= r.strsperline;
    // last may sit in a partly filled row, so a row is subtracted and the result extended to its
    // row's end: with 3 columns, 7 becomes 4 and then 5.
    r.last = e_endline(r, r.last - r.strsperline);
    if (upcurr == 2) r.curr -= r.strsperline;
    if (e_begline(r, r.last) != r.first) wscroll(1, SDOWN);
    update_line(strarr, r, 0, upcurr);
}

void page_down(const char* const* strarr, r_t& r) {
    if (r.last == r.lastelem) return;
    int offset = r.curr - r.first;
    r.last = e_endwin(r, r.last + 1);
    r.first = e_begwin(r, r.last);
    r.curr = r.first + offset;
    // Only the last row can be short, so one row back is enough. With 3 columns, 2 rows and 8
    // strings, paging from slot 5 gives first 3 and curr 8, which steps back to 5.
    if (r.curr > r.lastelem) r.curr -= r.strsperline;
    // In a one-row window that step leaves the view; the last string is
    // the nearest one still shown.
    if (r.curr < r.first) r.curr = r.lastelem;
    update_window(strarr, r);
}

void page_up(const char* const* strarr, r_t& r) {
    if (r.first == 0) return;
    int old_first = r.first;
    r.first = e_begwin(r, r.first - 1);
    r.last = e_endwin(r, r.first);
    // Shifting curr by the same amount as first keeps the bar in its slot on the screen.
    r.curr += r.first - old_first;
    update_window(strarr, r);
}

void list_status(r_t& r) {
    if (!wrect().border) return;
    // Both texts are eight characters, so one overwrites the other.
    wmessage(r.last == r.lastelem ? "List End" : "More... ", 1, 2, r.bordattr);
}

int wpickstr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
             int barattr, const char* const* strarr, int initelem, PickOpenFunc open) {
    static const char* const empty[] = {nullptr};
    if (!strarr) strarr = empty;
    r_t r;
    if (pick_layout(r, strarr, srow, scol, erow, ecol, btype, bordattr, winattr, barattr) != 0)
        return -1;
    if (!wopen(srow, scol, erow, ecol, btype, bordattr, winattr)) return -1;

    // The arrows need two different rows inside the border, which holds only when srow + 1 lies
    // above erow - 1.
    if (btype != 5 && srow + 2 < erow) {
        printc(srow + 1, ecol, bordattr, kUpArrow);
        printc(erow - 1, ecol, bordattr, kDownArrow);
        r.scrollbar = 1;
    }
    if (open) open();

    goto_item(r, strarr, initelem);
    // When the initial string is already in view, goto_item has painted just its slot, so the rest
    // is drawn here.
    update_window(strarr, r);
    list_status(r);

    for (;;) {
        int key = getxch();
        switch (key) {
        case pc::key::Esc:
            if (!esc_enabled()) continue;
            wclose();
            werrno = W_ESCPRESS;
            return -1;
        case pc::key::Enter:
        case pc::key::Tab:
            wclose();
            werrno = W_NOERROR;
            return r.curr;
        case pc::key::Left:
            if (r.curr > 0) {
                update_curr(strarr, r, 0);
                // The bar is already erased, so the scroll gets 0; curr then steps onto the last
                // slot of the row just uncovered.
                if (r.curr == r.first) scroll_down(strarr, r, 0);
                --r.curr;
                update_curr(strarr, r, 1);
            }
            break;
        case pc::key::Right:
            if (r.curr < r.lastelem) {
                update_curr(strarr, r, 0);
                if (r.curr == r.last) scroll_up(strarr, r, 0);
                ++r.curr;
                update_curr(strarr, r, 1);
            }
            break;
        case pc::key::Up:
            // From the top row the view scrolls and takes the bar along; at the start of the list
            // scroll_down returns at once and nothing moves.
            if (r.curr - r.strsperline < r.first) {
                scroll_down(strarr, r, 2);
            } else {
                update_curr(strarr, r, 0);
                r.curr -= r.strsperline;
                update_curr(strarr, r, 1);
            }
            break;
        case pc::key::Down:
            // With 3 columns, 2 rows and 8 strings, the bar on 5 has no string below it (5 + 3 =
            // 8), so row 6 to 7 scrolls in and the bar stays on 5.
            if (r.curr + r.strsperline > r.last) {
                // Below the last string only the view moves; the bar stays,
                // unless the window has one row and the bar left the view.
                scroll_up(strarr, r, r.curr + r.strsperline > r.lastelem ? 0 : 2);
                if (r.curr < r.first) {
                    r.curr = r.lastelem;
                    update_curr(strarr, r, 1);
                }
            } else {
                update_curr(strarr, r, 0);
                r.curr += r.strsperline;
                update_curr(strarr, r, 1);
            }
            break;
        case pc::key::PgUp: page_up(strarr, r); break;
        case pc::key::PgDn: page_down(strarr, r); break;
        case pc::key::Home:
            if (r.curr > 0) {
                if (r.first == 0) {
                    update_curr(strarr, r, 0);
                    r.curr = 0;
                    update_curr(strarr, r, 1);
                } else {
                    r.curr = r.first = 0;
                    r.last = e_endwin(r, 0);
                    update_window(strarr, r);
                }
            }
            break;
        case pc::key::End:
            if (r.curr < r.lastelem) {
                if (r.last == r.lastelem) {
                    update_curr(strarr, r, 0);
                    r.curr = r.lastelem;
                    update_curr(strarr, r, 1);
                } else {
                    r.curr = r.last = r.lastelem;
                    r.first = e_begwin(r, r.lastelem);
                    update_window(strarr, r);
                }
            }
            break;
        default: {
            int ch = key & 0xFF;
            if (ch == 0) break;  // other extended keys do nothing
            int found = find_next(strarr, r, ch);
            // Without a match nothing has changed, so the status text is not redrawn.
            if (found < 0) continue;
            goto_item(r, strarr, found);
            break;
        }
        }
        list_status(r);
    }
}

}  // namespace zavo
