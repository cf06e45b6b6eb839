// The pick list: an array of strings in a bordered window, laid out in as
// many columns as fit, with a highlight bar, scrolling, paging and a jump to
// the next string that starts with a typed character.
#pragma once

namespace zavo {

// State of one list, for the duration of one wpickstr call.
struct r_t {
    int numelems;     // strings before the null pointer
    int lastelem;     // numelems - 1
    int curr;         // highlighted string
    int first;        // first string shown (a multiple of strsperline)
    int last;         // last string shown
    int strsperline;  // columns of the layout
    int strsperwin;   // strsperline x wheight
    int maxstrlen;    // longest string
    int wwidth;       // columns inside the border
    int wheight;      // rows inside the border
    int fillspaces;   // columns of a row not taken by strings
    int gapspaces;    // blanks in front of each string
    int xtraspaces;   // extra blanks at the left of each row
    int winattr;      // attribute of the strings
    int barattr;      // attribute of the highlighted string
    int bordattr;     // attribute of border, arrows and status
    int scrollbar;    // 1 when the scroll arrows were drawn
};

using PickOpenFunc = void (*)();

// Shows strarr (ended by a null pointer, not modified) in a window over the
// screen rectangle; ecol -1 asks for a window just wide enough for the
// longest string. btype 5 is borderless. open, when given, is called once
// right after the window opens. Returns the index chosen with Enter or Tab,
// or -1 after Esc (werrno W_ESCPRESS) or when the window was not shown
// (werrno W_STRLONG when the longest string is wider than the window,
// W_INVCOORD when it has no row inside).
int wpickstr(int srow, int scol, int erow, int ecol, int btype, int bordattr, int winattr,
             int barattr, const char* const* strarr, int initelem, PickOpenFunc open);

// Counts the strings and works out the window's inside and the layout;
// ecol -1 is replaced by the width the longest string needs. Returns 0, or
// -1 with werrno W_STRLONG when the longest string does not fit, or
// W_INVCOORD when the window has no row inside. Leaves
// curr, first and last at the start of the list.
int pick_layout(r_t& r, const char* const* strarr, int srow, int scol, int erow, int& ecol,
                int btype, int bordattr, int winattr, int barattr);
// Window column where slot j of a row starts.
int slot_col(const r_t& r, int j);

int e_begline(const r_t& r, int elem);
int e_endline(const r_t& r, int elem);
int e_begwin(const r_t& r, int lelem);
int e_endwin(const r_t& r, int felem);

void goto_item(r_t& r, const char* const* strarr, int elem);
void update_curr(const char* const* strarr, r_t& r, int bar);
void update_line(const char* const* strarr, r_t& r, int wrow, int upcurr);
void update_window(const char* const* strarr, r_t& r);
void scroll_up(const char* const* strarr, r_t& r, int upcurr);
void scroll_down(const char* const* strarr, r_t& r, int upcurr);
void page_up(const char* const* strarr, r_t& r);
void page_down(const char* const* strarr, r_t& r);
void list_status(r_t& r);

}  // namespace zavo
