// The yardstick for the start-up bench: a plain ncurses program that draws
// a screen like zavo's entry form (full-screen double-line window, a title
// box, seven labelled fields) and echoes typed characters into the first
// field until Esc. F5 shows the support file's lines in a list window as
// zavo's information pages do, 15 a page, and PgDn turns the page.
#define NCURSES_WIDECHAR 1
#include <ncurses.h>

#include <clocale>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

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

std::vector<std::string> support_lines() {
    std::vector<std::string> lines;
    std::ifstream f("ZAVOINFO.DAT");
    std::string line;
    while (std::getline(f, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] != '%') lines.push_back(line);
    }
    return lines;
}

void show_page(const std::vector<std::string>& lines, size_t first) {
    size_t longest = 0;
    for (const std::string& l : lines) longest = l.size() > longest ? l.size() : longest;
    const int pad = static_cast<int>((76 - (longest + 1)) / 2);
    attron(COLOR_PAIR(5));
    for (int r = 0; r < 15; ++r) {
        mvprintw(8 + r, 2, "%76s", "");
        if (first + r < lines.size()) mvprintw(8 + r, 2 + pad, " %s", lines[first + r].c_str());
    }
    refresh();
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
    init_pair(5, COLOR_BLUE, COLOR_CYAN);
    const std::vector<std::string> lines = support_lines();
    size_t page = 0;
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
        if (r == KEY_CODE_YES && ch == KEY_F(5)) {
            box_at(7, 1, 23, 78, true, 5);
            show_page(lines, page = 0);
        }
        if (r == KEY_CODE_YES && ch == KEY_NPAGE) show_page(lines, page += 15);
        if (r == OK && ch >= 0x20 && ch < 0x7F && col < 70) {
            mvaddch(10, col++, static_cast<chtype>(ch) | COLOR_PAIR(3));
            refresh();
        }
    }
    endwin();
    return 0;
}
