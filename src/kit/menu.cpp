// Vertical menus: items with quick-select characters, help texts, before
// and after functions and selection handlers, read with the bar keys.
//
// Definitions form a stack so that a handler may build and read a menu of
// its own while its menu is being read. A menu that has been read stays
// defined until the next wmenubeg at its level, so reading it again can
// start where the bar was left (menu type M_SAVE).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kit/kit.h"
#include "kit/state.h"
#include "pc/ascii.h"

namespace {

using kit::internal::Item;
using kit::internal::Menu;

auto& menus = kit::internal::state.menus;

int fail(int err) {
    werrno = err;
    return -1;
}

// The menu being defined: the top one, if it is neither ended nor being read.
Menu* defining() {
    if (menus.empty()) return nullptr;
    Menu* m = menus.back().get();
    return (m->ended || m->running) ? nullptr : m;
}

// Drops the finished definitions above the menus being read, then adds one.
Menu& push_menu() {
    while (!menus.empty() && !menus.back()->running) menus.pop_back();
    menus.push_back(std::make_unique<Menu>());
    return *menus.back();
}

class Reader {
public:
    explicit Reader(Menu& m) : m_(m) {}

    int run() {
        int n = static_cast<int>(m_.items.size());
        cur_ = 0;
        if ((m_.type & M_SAVE) && m_.last >= 0 && m_.last < n) {
            cur_ = m_.last;
        } else {
            for (int i = 0; i < n; ++i)
                if (m_.items[i].tag == m_.taginit) {
                    cur_ = i;
                    break;
                }
        }
        draw_all();
        show_help(cur_);
        call(m_.items[cur_].before);

        int result = -1;
        for (;;) {
            int key = getxch();
            if (key == 0x011B && esc_enabled()) {
                werrno = W_ESCPRESS;
                break;
            }
            if (key == 0x4800)
                move_to((cur_ + n - 1) % n);  // Up
            else if (key == 0x5000)
                move_to((cur_ + 1) % n);  // Down
            else if (key == 0x4700)
                move_to(0);  // Home
            else if (key == 0x4F00)
                move_to(n - 1);                         // End
            else if (key == 0x1C0D || key == 0x0F09) {  // Enter, Tab
                if (choose(result)) break;
            } else if (int ch = key & 0xFF) {
                int hit = quick_select(ch);
                if (hit < 0) continue;
                move_to(hit);
                if (choose(result)) break;
            }
        }
        call(m_.items[cur_].after);
        m_.last = cur_;
        if (result >= 0) werrno = W_NOERROR;
        return result;
    }

private:
    // Calls a handler or note function and brings the menu's window back on top.
    void call(MenuFunc f) {
        if (!f) return;
        f();
        wactiv(m_.handle);
    }

    // Runs the chosen item; true when the menu ends with its tag in result.
    bool choose(int& result) {
        const Item& it = m_.items[cur_];
        if (it.select) {
            call(it.select);
            draw_all();
            show_help(cur_);
            if (!(it.flags & M_CLOSE)) return false;
        }
        result = it.tag;
        return true;
    }

    // The next item after the current one (wrapping, itself last) whose
    // quick-select character is ch, ignoring case; -1 when none.
    int quick_select(int ch) {
        int n = static_cast<int>(m_.items.size());
        for (int k = 1; k <= n; ++k) {
            int i = (cur_ + k) % n;
            int s = m_.items[i].schar;
            if (s && ascii::to_upper(s & 0xFF) == ascii::to_upper(ch)) return i;
        }
        return -1;
    }

    void move_to(int i) {
        if (i == cur_) return;
        call(m_.items[cur_].after);
        int old = cur_;
        cur_ = i;
        draw_item(old, false);
        draw_item(cur_, true);
        hide_help(old);
        show_help(cur_);
        call(m_.items[cur_].before);
    }

    void draw_all() {
        for (int i = 0; i < static_cast<int>(m_.items.size()); ++i) draw_item(i, i == cur_);
    }

    void draw_item(int i, bool bar) {
        const Item& it = m_.items[i];
        int attr = bar ? m_.barattr : m_.textattr;
        int textcol = it.col;
        std::string text = it.text;
        if (m_.barwidth > 0) {
            // The bar is cut to the window's inside, the text placed textpos into it.
            int width = std::min(m_.barwidth, wcols() - it.col);
            if (width <= 0) return;
            wprints(it.row, it.col, attr, std::string(static_cast<size_t>(width), ' ').c_str());
            textcol = it.col + m_.textpos;
            int room = it.col + width - textcol;
            if (room <= 0) return;
            if (static_cast<int>(text.size()) > room) text.resize(static_cast<size_t>(room));
        }
        wprints(it.row, textcol, attr, text.c_str());
        if (bar || !it.schar) return;
        size_t at = text.find(static_cast<char>(it.schar));
        if (at != std::string::npos)
            wprintc(it.row, textcol + static_cast<int>(at), m_.scharattr,
                    static_cast<unsigned char>(text[at]));
    }

    void show_help(int i) {
        const Item& it = m_.items[i];
        if (it.has_help) wprints(it.help_row, it.help_col, it.help_attr, it.help.c_str());
    }

    void hide_help(int i) {
        const Item& it = m_.items[i];
        if (it.has_help)
            wprints(it.help_row, it.help_col, m_.textattr,
                    std::string(it.help.size(), ' ').c_str());
    }

    Menu& m_;
    int cur_ = 0;
};

}  // namespace

int wmenubeg(int srow, int scol, int erow, int ecol, int btype, int battr, int wattr,
             MenuFunc open) {
    if (srow < 0 || scol < 0 || erow >= 25 || ecol >= 80 || erow < srow || ecol < scol)
        return fail(W_INVCOORD);
    Menu& m = push_menu();
    m.own_window = true;
    m.srow = srow;
    m.scol = scol;
    m.erow = erow;
    m.ecol = ecol;
    m.btype = btype;
    m.battr = battr;
    m.wattr = wattr;
    m.open = open;
    return 0;
}

int wmenubegc() {
    Menu& m = push_menu();
    m.handle = whandle();
    return m.handle ? 0 : fail(W_NOACTIVE);
}

int wmenuitem(int wrow, int wcol, const char* str, int schar, int tagid, int flags, MenuFunc select,
              int hotkey, int help) {
    (void)hotkey;
    (void)help;
    Menu* m = defining();
    if (!m) return fail(W_NOMNUEND);
    Item it;
    it.row = wrow;
    it.col = wcol;
    it.text = str ? str : "";
    it.schar = schar;
    it.tag = tagid;
    it.flags = flags;
    it.select = select;
    m->items.push_back(std::move(it));
    return 0;
}

int wmenuitxt(int wrow, int wcol, int attr, const char* str) {
    Menu* m = defining();
    if (!m || m->items.empty()) return fail(W_NOITMDEF);
    Item& it = m->items.back();
    it.has_help = true;
    it.help_row = wrow;
    it.help_col = wcol;
    it.help_attr = attr;
    it.help = str ? str : "";
    return 0;
}

int wmenuiba(MenuFunc before, MenuFunc after) {
    Menu* m = defining();
    if (!m || m->items.empty()) return fail(W_NOITMDEF);
    m->items.back().before = before;
    m->items.back().after = after;
    return 0;
}

int wmenuend(int taginit, int menutype, int barwidth, int textpos, int textattr, int scharattr,
             int noselattr, int barattr) {
    Menu* m = defining();
    if (!m) return fail(W_NOMNUEND);
    if (m->items.empty()) return fail(W_NOITMDEF);
    m->ended = true;
    m->taginit = taginit;
    m->type = menutype;
    m->barwidth = barwidth;
    m->textpos = textpos;
    m->textattr = textattr;
    m->scharattr = scharattr;
    m->noselattr = noselattr;
    m->barattr = barattr;
    return 0;
}

int wmenuget() {
    if (menus.empty() || menus.back()->running || !menus.back()->ended) return fail(W_NOMNUEND);
    Menu& m = *menus.back();
    if (m.own_window) {
        m.handle = wopen(m.srow, m.scol, m.erow, m.ecol, m.btype, m.battr, m.wattr);
        if (!m.handle) return -1;
        if (m.open) {
            m.open();
            wactiv(m.handle);
        }
    } else {
        wactiv(m.handle);
        if (!m.handle || whandle() != m.handle) return fail(W_NOACTIVE);
    }
    m.running = true;
    int result = Reader(m).run();
    m.running = false;
    if (m.own_window) {
        wactiv(m.handle);
        wclose();
        m.handle = 0;
    }
    return result;
}
