// The one include of ncursesw, for the files of the terminal only.
// The curses getch() would clash with the DOS one of pc/keyboard.h, and its
// macros (scroll, clear, erase, timeout, ...) with the kit's names: keep the
// declaration out of the way and the function macros off. The few macros
// curses defines even so are undefined; the terminal does not use them.
#pragma once

#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#define getch curses_getch_unused
#include <ncurses.h>
#undef getch
#undef getyx
#undef getbegyx
#undef getmaxyx
#undef getparyx
#undef getsyx
#undef setsyx
