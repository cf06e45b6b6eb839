// The text-window kit: windows with borders, titles, shadows and border
// messages over the 80x25 cell screen, text output, key input, vertical
// menus, data-entry forms and in-place string utilities.
//
// Coordinates given to wopen, wmenubeg and printc are absolute screen
// positions (rows 0-24, columns 0-79); every other position is relative to
// the inside of the active window's border. Attributes are PC text
// attributes (bits 0-2 foreground, 3 intensity, 4-6 background, 7 blink);
// with monochrome mapping on they are mapped when drawn.
#pragma once
#include <cstddef>
#include <cstdint>

#include "kit/display.h"

// ---------------------------------------------------------------- errors

// The kit's error number, set by a failing operation.
extern int werrno;
enum : int {
    W_NOERROR = 0,
    W_ESCPRESS = 1,   // the user pressed Esc
    W_ALLOCERR = 2,   // out of memory
    W_NOTFOUND = 3,   // no such item or window
    W_NOACTIVE = 4,   // no active window
    W_INVCOORD = 5,   // invalid coordinates
    W_INVFORMT = 6,   // invalid format string
    W_NOINPDEF = 7,   // no input field defined
    W_STRLONG = 8,    // a string is too long for its window
    W_INVBTYPE = 9,   // invalid border type
    W_NOBORDER = 10,  // the window has no border
    W_NOHIDDEN = 11,
    W_NOMNUEND = 13,  // menu without wmenuend
    W_NOITMDEF = 14,  // menu without items
};

// ---------------------------------------------------------------- video

// Reads the display's adapter type and video mode; turns monochrome mapping
// on when the video mode is 7.
void videoinit();
// Adapter type: 0 none, 1 MDA, 2 EGA mono, 3 MCGA mono, 4 VGA mono,
// 5-7 Hercules, 8 CGA, 9 EGA, 10 MCGA, 11 VGA.
int vidtype();
// 1: CGA snow avoidance (granted only on a CGA; returns -1 and changes
// nothing otherwise), 3: monochrome mapping on, 4: monochrome mapping off.
int setvparam(int setting);
bool monochrome();       // is the monochrome mapping on?
int mapattr(int attr);   // an attribute as drawn under the current mapping
int revsattr(int attr);  // foreground and background swapped, blink and intensity kept

void hidecur();
void showcur();
// Clears the whole screen in the attribute found under the cursor.
void clrscrn();
// Clears the whole screen in attr.
void cclrscrn(int attr);
// Turbo C style 1-based cursor position: column x, row y.
void gotoxy(int x, int y);
// Writes one character at an absolute screen position, into whichever
// window covers it (its border included), or the screen under all windows.
void printc(int row, int col, int attr, int ch);

// Sends pending changes to the display. Called by every key or time wait.
void kit_flush();

// ---------------------------------------------------------------- windows

// Border types: 0 single line, 1 double line, 2 double vertical and single
// horizontal, 3 single vertical and double horizontal, 4 solid block, 5 none.
// Opens a window over the rectangle (inclusive) and makes it active. The
// interior is cleared to wattr. Returns the window's handle (> 0), or 0 on
// failure (werrno says why).
int wopen(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr);
// Closes the active window, restoring what lay under it (shadow included)
// and the cursor position of the moment it opened. The window below
// becomes active. Returns 0, or -1 when no window is open.
int wclose();
// Closes every window: the screen is as it was before the first one opened.
int wcloseall();
// Brings the window with this handle to the top and makes it active.
int wactiv(int handle);
// Handle of the active window, 0 when none.
int whandle();
// Gives the active window a shadow in attr, two columns wide on its right
// (from its second row down) and one row high below it (from its third
// column on); the shadowed cells keep their text. What it covers comes back
// when the window closes.
int wshadow(int attr);
// Draws a title on the top border: pos 1 left (starting two columns right of
// the corner), 2 centred, 3 right (ending two columns left of the corner).
// A window carries one title: a new one redraws the top border first.
int wtitle(const char* str, int pos, int attr);
// Writes a message on a border (where 0 top, 1 bottom) starting offs
// columns right of the window's left edge; cut at the corner.
int wmessage(const char* str, int where, int offs, int attr);
// Centres str on window row wrow in attr; writes nothing and returns -1 when
// str is wider than the interior.
int wcenters(int wrow, int attr, const char* str);
// Writes str at (wrow, wcol) in attr, cut at the border. Does not move the cursor.
int wprints(int wrow, int wcol, int attr, const char* str);
// Writes one character at (wrow, wcol) in attr.
int wprintc(int wrow, int wcol, int attr, int ch);
// Formatted output at the window's cursor in the window's text attribute:
// '\n' goes to the start of the next row, text wraps at the right edge and
// the window scrolls up at the bottom. ESC 'F' c sets the foreground to
// c mod 8 (keeping the rest of the attribute), ESC 'B' c the background;
// the window keeps the new attribute. '\r' returns to the row's start and
// '\t' advances to the next multiple of 8 columns. Returns the number of
// bytes formatted.
int wprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes str at the window's cursor like wprintf, without formatting.
int wputs(const char* str);
// Clears the interior to attr and homes the window's cursor.
int wcclear(int attr);
// Clears from the window's cursor to the end of its row in the window's attribute.
int wclreol();
// Moves the window's cursor (and the screen cursor) to (wrow, wcol).
int wgotoxy(int wrow, int wcol);
// Moves the window's cursor without moving the screen cursor.
int wpgotoxy(int wrow, int wcol);
// Scrolls the interior count rows; direction 1 up (SUP), 0 down (SDOWN).
// The freed rows are cleared to the window's attribute.
int wscroll(int count, int direction);
enum : int { SDOWN = 0, SUP = 1 };
// Horizontal line of count cells from (wrow, wcol) in line type btype
// (0 single, 1 double); stops at the border.
int whline(int wrow, int wcol, int count, int btype, int attr);
// Vertical line of count cells from (wrow, wcol).
int wvline(int wrow, int wcol, int count, int btype, int attr);
// Interior size of the active window.
int wrows();
int wcols();
// Absolute screen rectangle of the active window (border included).
struct WinRect {
    int srow, scol, erow, ecol;
    bool border;
};
WinRect wrect();

// ---------------------------------------------------------------- keys

// Waits for a key and returns its 16-bit code.
int getxch();
// Discards waiting keys, then waits for one; returns its code.
int waitkey();
// Like waitkey, but waits at most `ticks` clock ticks; returns -1 when none came.
int waitkeyt(int ticks);
// Esc switch used by menus, forms and lists (on by default).
void setonkey_esc(bool on);
bool esc_enabled();

// ---------------------------------------------------------------- sound and DOS output

// Speaker tone with timer divisor for ticks clock ticks; returns when done.
void sound_(unsigned divisor, unsigned ticks);
// Writes a character to standard output through DOS; BEL sounds the bell.
void _stdoutch(int ch);

// ---------------------------------------------------------------- menus

using MenuFunc = void (*)();
// Begins a menu with its own window, opened when the menu is read and closed
// when it returns. open (may be null) is called right after the window opens.
int wmenubeg(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
             MenuFunc open);
// Begins a menu in the active window.
int wmenubegc();
// Adds an item at (wrow, wcol) of the menu's window. schar is the
// quick-select character; flags: M_CLOSE (0x10) ends the menu after the
// handler. select (may be null) is called when the item is chosen.
int wmenuitem(int wrow, int wcol, const char* str, int schar, int tagid, int flags, MenuFunc select,
              int hotkey, int help);
enum : int { M_CLOSE = 0x10 };
// Help text for the last item, shown at (wrow, wcol) while it is highlighted.
int wmenuitxt(int wrow, int wcol, int attr, const char* str);
// Before and after functions of the last item: called when the bar arrives
// on it and when it leaves (also when the menu ends).
int wmenuiba(MenuFunc before, MenuFunc after);
// Ends the menu definition. menutype bit 0x20 (M_SAVE): start on the item
// that was current when this menu was last read. barwidth 0: each item's bar
// is as wide as its text; otherwise the bar has that width, cut to the
// window's inside, with the text textpos columns into it.
int wmenuend(int taginit, int menutype, int barwidth, int textpos, int textattr, int scharattr,
             int noselattr, int barattr);
enum : int { M_VERT = 0x02, M_SAVE = 0x20 };
// Reads the menu last defined; returns the tag of the item chosen, or -1
// (werrno W_ESCPRESS) when left with Esc.
int wmenuget();

// ---------------------------------------------------------------- forms

using InputKeyFunc = int (*)(int* done);
using InputValidFunc = int (*)(char* buf);
// Begins a form in the active window: fields in fieldattr, the field being
// edited in textattr.
int winpbeg(int fieldattr, int textattr);
// Defines a field at (wrow, wcol) bound to buffer. format holds one
// character per position: '*' any printable character (blank to tilde).
// fconv 'U' converts typed letters to upper case, 'L' to lower, 0 none.
// mode 1: the field starts with the buffer's text, cut or blank-padded to
// the field width; mode 0: it starts blank. The buffer (at least width + 1
// bytes) is given that starting text at once. On completion it holds the
// field's text, exactly the field width long. validate (may be null) is
// called with a copy of the field's text when the cursor leaves the field
// by a key; a nonzero result keeps it there.
//
// Keys: Left, Right, Home, End (after the text), Backspace, Delete, Insert
// (toggles insert mode; the form starts in overwrite mode), Enter, Tab and
// Down to the next field (Enter in the last field completes), Up and
// Shift-Tab to the previous one, Ctrl-Enter completes, Esc cancels (when the
// Esc switch is on). Printable characters from blank to tilde are typed;
// control characters and other extended keys are ignored.
int winpdef(int wrow, int wcol, char* buffer, const char* format, int fconv, int mode,
            InputValidFunc validate, int help);
// Replaces the form's key source: getkey is called for every key and may set
// *done to 1 to complete the form at once; *lastkey receives each key.
int winpkey(InputKeyFunc getkey, int* lastkey);
// Reads the form until completion (Enter in the last field, Ctrl-Enter, or
// the done flag), returning 0 and copying every field into its buffer, or
// until Esc, returning W_ESCPRESS and leaving the buffers as they were after
// winpdef. Returns another error code when the form could not be read.
// The cursor is shown while the form is read and left visible. A key source
// is used by this form only: winpbeg starts without one (keys then come from
// getxch). The form's definitions end when winpread returns.
int winpread();
// Writes an edit copy of the current form's field: used by key sources that
// rewrite whole fields (line insert and delete). n is the field index from
// 0; the text is cut or padded to the field width and redrawn.
int winpsetfield(int n, const char* text);
// Reads an edit copy of a field of the form being read (nullptr when none).
const char* winpgetfield(int n);
// Index of the field being edited.
int winpcurrent();

// ---------------------------------------------------------------- strings
// Texts are NUL-terminated byte strings edited in place. Bytes outside
// printable ASCII are never letters, digits or white space, whatever the
// locale. Functions that can lengthen a text take its buffer size.

// Nonzero when str is empty or holds only white space.
int strblank(const char* str);
// Removes trailing white space; returns str.
char* strtrim(char* str);
// Removes leading white space; returns str.
char* strltrim(char* str);
// Nonzero when sub occurs in str, ignoring case.
int strisocc(const char* str, const char* sub);
// Deletes the first occurrence of sub, ignoring case; returns str.
char* stridel(char* str, const char* sub);
// Deletes every occurrence of sub, ignoring case.
char* stridela(char* str, const char* sub);
// Deletes every occurrence of sub, exact case.
char* strdela(char* str, const char* sub);
// Replaces every occurrence of find by repl, exact case, within size bytes
// (a result longer than size - 1 characters is cut there). Occurrences are
// taken left to right in the text as given, here and in the deletions.
char* strschg(char* str, size_t size, const char* find, const char* repl);
// Replaces every occurrence of find by repl, ignoring case, within size bytes.
char* strischg(char* str, size_t size, const char* find, const char* repl);
// Replaces every character from by to.
char* strichg(char* str, int from, int to);
// Copies len characters from position pos (0-based) of src into dst (size
// bytes), cut to what src has.
char* strmid(char* dst, size_t size, const char* src, size_t pos, size_t len);
// Mixed case: a letter at the start or after a blank, ',', '-', '.', '/' or
// '_' becomes upper case, every other letter lower case.
char* struplow(char* str);
// Cuts or blank-pads str to exactly newsize characters; str must hold newsize + 1 bytes.
char* strsetsz(char* str, size_t newsize);

// ---------------------------------------------------------------- test support

// Text of a screen row (80 characters, CP437 bytes as they are).
const char* screen_row(int row);
// Attribute of a screen cell.
int screen_attr(int row, int col);
// Cursor position and visibility.
int cursor_row();
int cursor_col();
bool cursor_visible();
// Puts the kit back to its start state: no windows, blank screen in 0x07,
// mapping off, Esc switch on, no form or menu, sound counters at zero. For tests.
void kit_reset();
