#include "host/terminal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>

#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#define NCURSES_WIDECHAR 1
// The curses getch() would clash with the DOS one of pc/keyboard.h, and its
// macros (scroll, clear, erase, timeout, ...) with the kit's names: keep the
// declaration out of the way and the macros off.
#define NCURSES_NOMACROS 1
#define getch curses_getch_unused
#include <ncurses.h>
#undef getch

namespace host {

// ------------------------------------------------------------ code page 437

namespace {

// Glyphs of the IBM PC character generator, code page 437.
constexpr char32_t kGlyphs[256] = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~',
    U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};
static_assert(kGlyphs[0xFF] == U'\u00A0' && kGlyphs[0x7F] == U'\u2302');

}  // namespace

char32_t cp437_glyph(uint8_t byte) { return kGlyphs[byte]; }

int cp437_byte(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
    for (int b = 0; b < 256; ++b) {
        if (b == 0x20) b = 0x7F;
        if (kGlyphs[b] == c) return b;
    }
    return -1;
}

// ------------------------------------------------------------ attributes

CellStyle style_of(uint8_t attr, int colors) {
    // PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
    // to the curses/ANSI order (black, red, green, yellow, blue, magenta,
    // cyan, white).
    static constexpr short kCurses[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    CellStyle s;
    const int fg = attr & 7;
    const bool bright = attr & 0x08;
    const int bg = (attr >> 4) & 7;  // bit 7 is blink, never a bright background
    s.blink = attr & 0x80;
    if (colors >= 16) {
        s.fg = static_cast<short>(kCurses[fg] + (bright ? 8 : 0));
        s.bg = kCurses[bg];
        s.pair = static_cast<short>(((s.bg << 4) | s.fg) ^ 7);
    } else if (colors >= 8) {
        s.fg = kCurses[fg];
        s.bg = kCurses[bg];
        s.bold = bright;
        s.pair = static_cast<short>(((s.bg << 3) | s.fg) ^ 7);
    } else {
        s.bold = bright;
        s.reverse = bg != 0;
    }
    return s;
}

// ------------------------------------------------------------ keys

namespace {

namespace key = pc::key;

uint16_t letter_scan(int c) {  // scan code of a letter key, in the high byte
    return static_cast<uint16_t>(key::of_char(static_cast<char>(c | 0x20)) & 0xFF00);
}

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// F1..F12 with modifiers: m bit 0 shift, bit 1 alt, bit 2 ctrl.
uint16_t function_key(int n, int m) {
    if (n < 1 || n > 12) return 0;
    if (n <= 10) {
        int base = (m & 4) ? 0x5E : (m & 2) ? 0x68 : (m & 1) ? 0x54 : 0x3B;
        return static_cast<uint16_t>((base + n - 1) << 8);
    }
    int base = (m & 4) ? 0x89 : (m & 2) ? 0x8B : (m & 1) ? 0x87 : 0x85;
    return static_cast<uint16_t>((base + n - 11) << 8);
}

// Cursor and editing keys with modifiers: only Ctrl makes a different code.
uint16_t with_ctrl(uint16_t plain, int m) {
    if (!(m & 4)) return plain;
    switch (plain) {
    case key::PgUp: return key::CtrlPgUp;
    case key::PgDn: return key::CtrlPgDn;
    case key::Home: return key::CtrlHome;
    case key::End: return key::CtrlEnd;
    case key::Left: return key::CtrlLeft;
    case key::Right: return key::CtrlRight;
    default: return plain;
    }
}

// A character key reported with its modifiers (CSI u and modifyOtherKeys).
uint16_t modified_char(int code, int m) {
    if (code == 13) return (m & 4) ? key::CtrlEnter : key::Enter;
    if (code == 9) return (m & 1) ? key::ShiftTab : key::Tab;
    if (code == 27) return key::Esc;
    if (code == 127 || code == 8) return key::Backspace;
    if (code < 0x20 || code > 0x7E) return 0;
    if (is_letter(code) && (m & 4)) {
        // BIOS Ctrl-letter: the letter's scan code, character 1..26
        // (Ctrl-I is 0x1709, not Tab).
        return static_cast<uint16_t>(letter_scan(code) | ((code | 0x20) - 'a' + 1));
    }
    if (is_letter(code) && (m & 2)) return letter_scan(code);
    if (m & 6) return 0;
    if (is_letter(code) && (m & 1)) code &= ~0x20;
    return key::of_char(static_cast<char>(code));
}

}  // namespace

uint16_t decode_key(int code, bool function_key_code, const ExtendedKeys& ext) {
    if (function_key_code) {
        if (code <= 0) return 0;
        if (code == ext.ctrl_pgup) return key::CtrlPgUp;
        if (code == ext.ctrl_pgdn) return key::CtrlPgDn;
        if (code == ext.ctrl_home) return key::CtrlHome;
        if (code == ext.ctrl_end) return key::CtrlEnd;
        if (code == ext.ctrl_left) return key::CtrlLeft;
        if (code == ext.ctrl_right) return key::CtrlRight;
        if (code >= KEY_F(1) && code <= KEY_F(36)) {
            int n = code - KEY_F0;
            if (ext.xterm_function_keys)
                return function_key((n - 1) % 12 + 1, n > 24 ? 4 : n > 12 ? 1 : 0);
            if (n <= 12) return function_key(n, 0);
            return n <= 20 ? function_key(n - 10, 1) : 0;
        }
        switch (code) {
        case KEY_UP: return key::Up;
        case KEY_DOWN: return key::Down;
        case KEY_LEFT: return key::Left;
        case KEY_RIGHT: return key::Right;
        case KEY_HOME: case KEY_A1: case KEY_FIND: return key::Home;
        case KEY_END: case KEY_C1: case KEY_SELECT: return key::End;
        case KEY_PPAGE: case KEY_A3: return key::PgUp;
        case KEY_NPAGE: case KEY_C3: return key::PgDn;
        case KEY_IC: return key::Ins;
        case KEY_DC: return key::Del;
        case KEY_BACKSPACE: return key::Backspace;
        case KEY_ENTER: return key::Enter;
        case KEY_BTAB: return key::ShiftTab;
        case KEY_SLEFT: return key::Left;
        case KEY_SRIGHT: return key::Right;
        case KEY_SHOME: return key::Home;
        case KEY_SEND: return key::End;
        case KEY_SDC: return key::Del;
        default: return 0;
        }
    }
    switch (code) {
    case 0x00: return 0x0300;  // Ctrl-@
    case 0x1B: return key::Esc;
    case '\r': return key::Enter;
    case '\n': return key::CtrlEnter;  // terminals send LF for Ctrl-Enter (and Ctrl-J)
    case '\t': return key::Tab;
    case 0x0F: return key::CtrlI;  // Ctrl-O: line insertion on terminals where Ctrl-I is Tab
    case 0x08: case 0x7F: return key::Backspace;
    case 0x1C: return 0x2B1C;  // Ctrl-backslash
    case 0x1D: return 0x1B1D;  // Ctrl-]
    case 0x1E: return 0x071E;  // Ctrl-^
    case 0x1F: return 0x0C1F;  // Ctrl-_
    default: break;
    }
    if (code > 0 && code < 0x7F) return key::of_char(static_cast<char>(code));
    if (code >= 0x80) {
        // A typed character outside ASCII reads as its code page 437 byte
        // (as Alt+keypad gives it on a PC, scan code 0).
        int b = cp437_byte(static_cast<char32_t>(code));
        if (b >= 0x80) return static_cast<uint16_t>(b);
    }
    return 0;
}

uint16_t decode_escape(std::string_view rest) {
    if (rest.empty()) return key::Esc;
    const char intro = rest[0];
    if (rest.size() == 1) {
        // Meta/Alt sends ESC before the key.
        int c = static_cast<unsigned char>(intro);
        if (is_letter(c)) return letter_scan(c);
        if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + c - '1') << 8);
        if (c == '0') return 0x8100;
        return 0;
    }
    if (intro == 'O' && rest.size() == 2) {  // SS3: application cursor and F1-F4
        switch (rest[1]) {
        case 'A': return key::Up;
        case 'B': return key::Down;
        case 'C': return key::Right;
        case 'D': return key::Left;
        case 'H': return key::Home;
        case 'F': return key::End;
        case 'M': return key::Enter;
        case 'P': case 'Q': case 'R': case 'S': return function_key(rest[1] - 'P' + 1, 0);
        default: return 0;
        }
    }
    if (intro != '[') return 0;
    if (rest.size() == 3 && rest[1] == '[' && rest[2] >= 'A' && rest[2] <= 'E')
        return function_key(rest[2] - 'A' + 1, 0);  // Linux console F1-F5
    // CSI: parameters (digits, ';', ':'), then one final byte.
    const char final = rest.back();
    if (final < 0x40 || final > 0x7E) return 0;
    int params[4] = {-1, -1, -1, -1};
    int count = 0;
    bool sub = false;
    for (size_t i = 1; i + 1 < rest.size(); ++i) {
        char c = rest[i];
        if (c >= '0' && c <= '9') {
            if (count == 0) count = 1;
            if (sub || count > 4) continue;
            int& p = params[count - 1];
            p = (p < 0 ? 0 : p) * 10 + (c - '0');
            if (p > 0x10FFFF) return 0;
        } else if (c == ';') {
            if (count == 0) count = 1;
            ++count;
            sub = false;
        } else if (c == ':') {
            sub = true;  // kitty sub-parameters: only the first one counts
        } else {
            return 0;  // private markers (mouse, replies) and intermediates
        }
    }
    auto param = [&](int i, int dflt) { return i < count && params[i] >= 0 ? params[i] : dflt; };
    const int m = param(1, 1) - 1;
    if (m < 0) return 0;
    switch (final) {
    case 'u': return modified_char(param(0, 0), m);
    case 'A': return key::Up;
    case 'B': return key::Down;
    case 'C': return with_ctrl(key::Right, m);
    case 'D': return with_ctrl(key::Left, m);
    case 'H': return with_ctrl(key::Home, m);
    case 'F': return with_ctrl(key::End, m);
    case 'Z': return key::ShiftTab;
    case 'P': case 'Q': case 'R': case 'S': return function_key(final - 'P' + 1, m);
    case '~': break;
    default: return 0;
    }
    const int n = param(0, 0);
    switch (n) {
    case 27: return modified_char(param(2, 0), param(1, 1) - 1);  // xterm modifyOtherKeys
    case 1: case 7: return with_ctrl(key::Home, m);
    case 2: return key::Ins;
    case 3: return key::Del;
    case 4: case 8: return with_ctrl(key::End, m);
    case 5: return with_ctrl(key::PgUp, m);
    case 6: return with_ctrl(key::PgDn, m);
    case 11: case 12: case 13: case 14: case 15: return function_key(n - 10, m);
    case 17: case 18: case 19: case 20: case 21: return function_key(n - 11, m);
    case 23: case 24: return function_key(n - 12, m);
    default: return 0;
    }
}

// ------------------------------------------------------------ restoring the terminal

namespace {

std::atomic<bool> curses_active{false};
struct termios saved_termios;
std::atomic<bool> have_saved_termios{false};
std::terminate_handler previous_terminate = nullptr;

void restore_terminal_now() {
    if (curses_active.exchange(false)) endwin();
    if (have_saved_termios.load()) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_termios);
}

extern "C" void restore_at_exit() { restore_terminal_now(); }

// Restores, then dies of the same signal with its default action.
extern "C" void restore_on_signal(int sig) {
    restore_terminal_now();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void restore_on_terminate() {
    restore_terminal_now();
    if (previous_terminate) previous_terminate();
    std::abort();
}

void install_restorers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    std::atexit(restore_at_exit);
    previous_terminate = std::set_terminate(restore_on_terminate);
    // Signals that end the program. A disposition someone else set up (an
    // ignored SIGHUP under nohup, a sanitizer's SIGSEGV) is left alone.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = restore_on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &sa, nullptr);
    }
}

bool locale_is_utf8() {
    const char* cs = nl_langinfo(CODESET);
    return cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

}  // namespace

// ------------------------------------------------------------ the terminal

struct Terminal::Impl {
    SCREEN* scr = nullptr;
    int colors = 0;  // 16, 8 or 0 (no colour)
    ExtendedKeys ext;
    std::deque<uint16_t> keys;
    bool hung_up = false;
    bool sgr_mouse = false;  // the terminal's mouse key (kmous) is ESC [ <

    kit::Cell frame[kit::kRows][kit::kCols];  // the screen as last presented
    kit::Cell shown[kit::kRows][kit::kCols];  // what the terminal shows
    bool shown_valid = false;                 // false: redraw every cell
    bool have_frame = false;
    int cur_row = 0, cur_col = 0;
    bool cur_visible = true;
    bool too_small = false;

    void draw();
    void show_size_notice();
    void check_size();
    void put_cell(int r, int c, const kit::Cell& cell);
    void pump();
    void read_escape();
    void skip_mouse_report();
    int next_input(wint_t& ch, int wait_ms);
};

namespace {
constexpr int kEscDelayMs = 25;
}

std::unique_ptr<Terminal> Terminal::open(std::string& error) {
    const char* term = std::getenv("TERM");
    if (!term || !*term) {
        error = "zavo: TERM is not set; set it, e.g. TERM=xterm-256color.";
        return nullptr;
    }
    // Box drawing needs a UTF-8 output; ncursesw takes it from LC_CTYPE only,
    // so the program's number formatting stays in the C locale.
    std::setlocale(LC_CTYPE, "");
    if (!locale_is_utf8()) std::setlocale(LC_CTYPE, "C.UTF-8");

    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        saved_termios = t;
        have_saved_termios = true;
    }
    install_restorers();

    std::unique_ptr<Terminal> self(new Terminal());
    self->impl_ = std::make_unique<Impl>();
    Impl& im = *self->impl_;
    im.scr = newterm(term, stdout, stdin);
    if (!im.scr) {
        error = std::string("zavo: unknown terminal type \"") + term +
                "\"; set TERM, e.g. TERM=xterm-256color.";
        return nullptr;
    }
    curses_active = true;
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (!cup || cup == reinterpret_cast<char*>(-1)) {
        restore_terminal_now();
        delscreen(im.scr);
        im.scr = nullptr;
        error = std::string("zavo: terminal type \"") + term +
                "\" cannot place the cursor; a full-screen terminal is needed.";
        return nullptr;
    }
    set_escdelay(kEscDelayMs);
    // cbreak, not raw: Ctrl-C still ends the program (and the handler above
    // restores the terminal).
    cbreak();
    noecho();
    nonl();  // Enter reads as CR, Ctrl-Enter as LF
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);

    if (has_colors() && start_color() == OK) {
        int want = COLORS >= 16 && COLOR_PAIRS > 127 ? 16 : COLORS >= 8 && COLOR_PAIRS > 63 ? 8 : 0;
        if (want) {
            im.colors = want;
            // Pair 0 is the terminal's default pair; make it grey on black so
            // the PC's usual 0x07 costs no colour change.
            assume_default_colors(COLOR_WHITE, COLOR_BLACK);
            for (int a = 0; a < 128; ++a) {
                CellStyle s = style_of(static_cast<uint8_t>(a), want);
                if (s.pair != 0) init_pair(s.pair, s.fg, s.bg);
            }
        }
    }

    // Keys xterm reports under extended terminfo names; curses gives them
    // codes above KEY_MAX when the terminal's entry has them.
    struct { const char* name; int* slot; } names[] = {
        {"kPRV5", &im.ext.ctrl_pgup}, {"kNXT5", &im.ext.ctrl_pgdn}, {"kHOM5", &im.ext.ctrl_home},
        {"kEND5", &im.ext.ctrl_end},  {"kLFT5", &im.ext.ctrl_left}, {"kRIT5", &im.ext.ctrl_right},
    };
    // xterm's Shift-F1 carries the modifier (ESC [1;2P); rxvt's and the
    // console's is plain F13 (ESC [25~).
    const char* kf13 = tigetstr(const_cast<char*>("kf13"));
    im.ext.xterm_function_keys =
        !kf13 || kf13 == reinterpret_cast<char*>(-1) || std::strstr(kf13, ";2") != nullptr;
    for (auto& n : names) {
        const char* s = tigetstr(const_cast<char*>(n.name));
        if (!s || s == reinterpret_cast<char*>(-1)) continue;
        int code = key_defined(s);
        if (code > 0) *n.slot = code;
    }

    const char* kmous = tigetstr(const_cast<char*>("kmous"));
    im.sgr_mouse = kmous && kmous != reinterpret_cast<char*>(-1) && *kmous &&
                   kmous[std::strlen(kmous) - 1] == '<';

    im.check_size();
    return self;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore(bool blank) {
    if (!impl_ || !impl_->scr) return;
    restore_terminal_now();
    if (blank) {
        // Leaving the alternate screen brought back what was there before
        // the program started; the program ends on a cleared screen instead.
        const char* clear_cap = tigetstr(const_cast<char*>("clear"));
        if (clear_cap && clear_cap != reinterpret_cast<char*>(-1)) {
            putp(clear_cap);
            std::fflush(stdout);
        }
    }
    delscreen(impl_->scr);
    impl_->scr = nullptr;
}

void Terminal::Impl::check_size() {
    bool small = LINES < kit::kRows || COLS < kit::kCols;
    if (small) {
        too_small = true;
        show_size_notice();
        return;
    }
    if (too_small || !shown_valid) {
        too_small = false;
        werase(stdscr);
        shown_valid = false;
        draw();
    }
}

void Terminal::Impl::show_size_notice() {
    werase(stdscr);
    char line[96];
    std::snprintf(line, sizeof line, "Please make the terminal at least 80x25 (it is %dx%d).", COLS,
                  LINES);
    int len = static_cast<int>(std::strlen(line));
    int row = LINES / 2;
    int col = COLS > len ? (COLS - len) / 2 : 0;
    mvwaddnstr(stdscr, row, col, line, COLS);
    curs_set(0);
    wnoutrefresh(stdscr);
    doupdate();
    shown_valid = false;
}

void Terminal::Impl::put_cell(int r, int c, const kit::Cell& cell) {
    CellStyle s = style_of(cell.attr, colors);
    attr_t a = A_NORMAL;
    if (s.bold) a |= A_BOLD;
    if (s.blink) a |= A_BLINK;
    if (s.reverse) a |= A_REVERSE;
    wchar_t text[2] = {static_cast<wchar_t>(cp437_glyph(cell.ch)), 0};
    cchar_t cc;
    setcchar(&cc, text, a, s.pair, nullptr);
    // add_wchnstr writes without moving the cursor, so the bottom-right
    // cell never scrolls the window.
    mvwadd_wchnstr(stdscr, r, c, &cc, 1);
}

void Terminal::Impl::draw() {
    if (too_small || !have_frame) return;
    for (int r = 0; r < kit::kRows; ++r) {
        for (int c = 0; c < kit::kCols; ++c) {
            if (shown_valid && shown[r][c] == frame[r][c]) continue;
            put_cell(r, c, frame[r][c]);
            shown[r][c] = frame[r][c];
        }
    }
    shown_valid = true;
    int row = cur_row < 0 ? 0 : cur_row >= kit::kRows ? kit::kRows - 1 : cur_row;
    int col = cur_col < 0 ? 0 : cur_col >= kit::kCols ? kit::kCols - 1 : cur_col;
    wmove(stdscr, row, col);
    curs_set(cur_visible ? 1 : 0);
    wnoutrefresh(stdscr);
    doupdate();
}

void Terminal::present(const kit::Screen& cells, int cursor_row, int cursor_col,
                       bool cursor_visible) {
    Impl& im = *impl_;
    if (!im.scr) return;
    std::memcpy(im.frame, cells, sizeof im.frame);
    im.have_frame = true;
    im.cur_row = cursor_row;
    im.cur_col = cursor_col;
    im.cur_visible = cursor_visible;
    im.draw();
}

void Terminal::bell() {
    if (impl_->scr) beep();
}

// A terminal has no speaker to tune; the bell stands in for the tone. The
// kit waits out the tone's length itself.
void Terminal::tone(unsigned divisor, unsigned ticks) {
    (void)divisor;
    (void)ticks;
    if (impl_->scr) beep();
}

int Terminal::adapter_type() const { return impl_->colors ? 11 : 4; }
int Terminal::video_mode() const { return impl_->colors ? 3 : 7; }

// One curses input within wait_ms (0: only what is there). Returns ERR,
// OK (a character) or KEY_CODE_YES (a function-key code).
int Terminal::Impl::next_input(wint_t& ch, int wait_ms) {
    wtimeout(stdscr, wait_ms);
    return wget_wch(stdscr, &ch);
}

// ESC came alone from curses: what follows at once is a sequence curses
// did not know, or the key pressed with Meta/Alt.
void Terminal::Impl::read_escape() {
    std::string rest;
    wint_t ch = 0;
    int r = next_input(ch, 0);
    // Esc pressed again: the first one was Esc alone. A loop, so that a long
    // run of them cannot exhaust the stack.
    while (r == OK && ch == 0x1B) {
        keys.push_back(pc::key::Esc);
        r = next_input(ch, 0);
    }
    if (r == ERR) {
        keys.push_back(pc::key::Esc);
        return;
    }
    if (r == KEY_CODE_YES) {  // Meta with a cursor or function key
        if (ch == KEY_RESIZE) {
            keys.push_back(pc::key::Esc);
            shown_valid = false;
            check_size();
            return;
        }
        if (uint16_t k = decode_key(static_cast<int>(ch), true, ext)) keys.push_back(k);
        return;
    }
    if (ch >= 0x80) return;  // Meta with a character the PC has no Alt code for
    rest += static_cast<char>(ch);
    if (ch == '[' || ch == 'O') {
        // Read to the sequence's final byte (0x40-0x7E); SS3 has one byte.
        for (int n = 0; n < 32; ++n) {
            if (next_input(ch, kEscDelayMs) != OK || ch >= 0x80) break;
            rest += static_cast<char>(ch);
            bool is_final = ch >= 0x40 && ch <= 0x7E && !(rest.size() == 2 && rest[0] == '[' && ch == '[');
            if (rest[0] == 'O' || is_final) break;
        }
    }
    if (rest == "[M") {  // an X10 mouse report: three bytes follow
        for (int n = 0; n < 3 && next_input(ch, kEscDelayMs) == OK; ++n) {
        }
        return;
    }
    if (uint16_t k = decode_escape(rest)) keys.push_back(k);
}

// curses reports the start of a mouse report (kmous) as KEY_MOUSE and
// leaves the rest: after ESC [ < the parameters up to M or m, after
// ESC [ M three bytes. The program asks for no reports, but a terminal left
// reporting by another program must not type them into a field.
void Terminal::Impl::skip_mouse_report() {
    wint_t ch = 0;
    for (int n = 0; n < (sgr_mouse ? 32 : 3); ++n) {
        if (next_input(ch, kEscDelayMs) != OK) return;
        if (sgr_mouse && (ch == 'M' || ch == 'm')) return;
    }
}

void Terminal::Impl::pump() {
    for (;;) {
        wint_t ch = 0;
        int r = next_input(ch, 0);
        if (r == ERR) return;
        if (r == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                shown_valid = false;
                check_size();
                continue;
            }
            if (ch == KEY_MOUSE) {
                skip_mouse_report();
                continue;
            }
            if (uint16_t k = decode_key(static_cast<int>(ch), true, ext)) keys.push_back(k);
            continue;
        }
        if (ch == 0x1B) {
            read_escape();
            continue;
        }
        if (uint16_t k = decode_key(static_cast<int>(ch), false, ext)) keys.push_back(k);
    }
}

bool Terminal::wait(int timeout_ms) {
    Impl& im = *impl_;
    if (!im.keys.empty()) return true;
    if (!im.scr) return false;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms < 0 ? 0 : timeout_ms);
    for (;;) {
        if (im.hung_up) {
            // The terminal is gone: keys read as Esc, one per 10 ms, so the
            // program leaves through its own exits without spinning.
            poll(nullptr, 0, 10);
            im.keys.push_back(pc::key::Esc);
            return true;
        }
        im.pump();
        if (!im.keys.empty()) return true;
        int left = -1;
        if (timeout_ms >= 0) {
            // Rounded up: a wait of 1 ms that has 0.9 ms left still sleeps,
            // so a loop on the key test does not spin.
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (ms <= 0) return false;
            left = static_cast<int>(ms);
        }
        struct pollfd p {STDIN_FILENO, POLLIN, 0};
        int n = ::poll(&p, 1, left);
        if (n < 0) {
            if (errno == EINTR) continue;  // SIGWINCH: curses reports the new size
            im.hung_up = true;
            continue;
        }
        if (n == 0) return false;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // A hung-up tty also reports POLLIN, for ever: take what input
            // is left, and once there is none the terminal is gone.
            im.pump();
            if (!im.keys.empty()) return true;
            im.hung_up = true;
        }
    }
}

// A short sleep on the terminal: it gives the CPU away, and a loop that
// reads one received byte per key test still keeps up with 19200 bit/s
// (0.52 ms a byte), as it did with the PC's quick int 16h.
bool Terminal::ready() {
    constexpr long kKeyTestNs = 200'000;
    Impl& im = *impl_;
    if (!im.keys.empty()) return true;
    if (!im.scr || im.hung_up) return wait(0);
    im.pump();
    if (!im.keys.empty()) return true;
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    const struct timespec pause {0, kKeyTestNs};
    if (::ppoll(&p, 1, &pause, nullptr) > 0) {
        im.pump();
        if (im.keys.empty() && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) im.hung_up = true;
    }
    return !im.keys.empty();
}

// Keys typed ahead are dropped; a terminal that is gone has none to drop
// (wait() would make up an Esc for ever).
void Terminal::discard() {
    Impl& im = *impl_;
    if (im.scr && !im.hung_up) im.pump();
    im.keys.clear();
}

uint16_t Terminal::read() {
    Impl& im = *impl_;
    if (im.keys.empty() && !wait(-1)) return pc::key::Esc;
    uint16_t k = im.keys.front();
    im.keys.pop_front();
    return k;
}

}  // namespace host
