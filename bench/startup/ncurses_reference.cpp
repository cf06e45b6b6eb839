// The yardstick for the start-up bench: a plain ncurses program that draws
// a screen like zavo's entry form (full-screen double-line window, a title
// box, seven labelled fields) and echoes typed characters into the first
// field until Esc.
#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <clocale>
#include <cwchar>

namespace {

void box_at(int top, int left, int bottom, int right, bool dbl, short pair) {
    const wchar_t* c =
        dbl ? L"\u2554\u2557\u255A\u255D\u2550\u2551" : L"\u250C\u2510\u2514\u2518\u2500\u2502";
    auto put = [&](int y, int x, wchar_t ch) {
        wchar_t s[2] = {ch, 0};
        cchar_t cc;
        setcchar(&cc, s, A_NORMAL, pair, nullptr);
        mvwadd_wchnstr(stdscr, y, x, &cc, 1);
    };
    for (int x = left + 1; x < right; ++x) put(top, x, c[4]), put(bottom, x, c[4]);
    for (int y = top + 1; y < bottom; ++y) {
        put(y, left, c[5]);
        put(y, right, c[5]);
        for (int x = left + 1; x < right; ++x) put(y, x, L' ');
    }
    put(top, left, c[0]), put(top, right, c[1]), put(bottom, left, c[2]), put(bottom, right, c[3]);
}

}  // namespace

int main() {
    std::setlocale(LC_CTYPE, "");
    initscr();
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    start_color();
    init_pair(1, COLOR_CYAN + 8, COLOR_BLUE);
    init_pair(2, COLOR_RED + 8, COLOR_WHITE);
    init_pair(3, COLOR_BLACK, COLOR_WHITE);
    init_pair(4, COLOR_WHITE + 8, COLOR_BLUE);
    box_at(0, 0, 24, 79, true, 1);
    box_at(2, 7, 5, 73, false, 2);
    attron(COLOR_PAIR(3));
    mvaddstr(3, 27, "Reference - Version 1.00");
    attron(COLOR_PAIR(1));
    box_at(8, 4, 19, 76, true, 1);
    for (int n = 1; n <= 7; ++n) {
        attron(COLOR_PAIR(4));
        mvprintw(9 + n, 8, n == 1 ? "Address Line 1:" : "        Line %d:", n);
        attron(COLOR_PAIR(3));
        mvprintw(9 + n, 25, "%45s", "");
    }
    move(10, 25);
    refresh();
    int col = 25;
    for (;;) {
        wint_t ch;
        int r = get_wch(&ch);
        if (r == ERR) continue;
        if (r == OK && ch == 27) break;
        if (r == OK && ch >= 0x20 && ch < 0x7F && col < 70) {
            mvaddch(10, col++, static_cast<chtype>(ch) | COLOR_PAIR(3));
            refresh();
        }
    }
    endwin();
    return 0;
}
