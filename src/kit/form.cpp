// Data-entry forms: fields bound to caller buffers, edited on copies that
// reach the buffers only when the form is completed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kit/internal.h"
#include "kit/kit.h"
#include "kit/state.h"
#include "pc/ascii.h"
#include "pc/keyboard.h"

namespace {

namespace key = pc::key;

using kit::internal::Field;
using kit::internal::Form;

// The kit holds one form at a time, in its shared state. The order is winpbeg, winpdef for each
// field, optionally winpkey, then winpread, which resets the form when it ends; another read needs
// a new winpbeg.
Form& form = kit::internal::state.form;

// Makes text exactly width characters: "AB" at width 5 gets three blanks, and "ABCDEFG" is cut to
// "ABCDE". The search for the NUL stops at width, so an unterminated text of that length is
// accepted.
std::string fitted(const char* text, int width) {
    const void* nul = std::memchr(text, '\0', static_cast<size_t>(width));
    size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                     : static_cast<size_t>(width);
    std::string s(text, len);
    s.resize(static_cast<size_t>(width), ' ');
    return s;
}

void draw_field(int n) {
    const Field& f = form.fields[static_cast<size_t>(n)];
    // The current field is highlighted only while winpread runs; fields drawn by winpdef and the
    // final redraw in finish use the plain field attribute.
    int attr = form.reading && n == form.cur ? form.textattr : form.fieldattr;
    kit::internal::write_in(form.handle, f.row, f.col, attr, f.edit.data(), f.edit.size());
}

void place_cursor() {
    kit::internal::Interior in{};
    if (!kit::internal::interior(form.handle, in)) return;
    const Field& f = form.fields[static_cast<size_t>(form.cur)];
    kit::internal::set_cursor(in.org_row + f.row, in.org_col + f.col + form.pos);
}

// The validation function may keep the user in the field.
bool field_accepted() {
    Field& f = form.fields[static_cast<size_t>(form.cur)];
    if (!f.validate) return true;
    // The function gets a scratch copy, padded with blanks to the field's width, so changes it
    // makes to the text are dropped. Zero accepts the field.
    std::string copy = f.edit;
    return f.validate(copy.data()) == 0;
}

void go_to(int n) {
    int count = static_cast<int>(form.fields.size());
    int old = form.cur;
    // The double remainder wraps both ways: with 3 fields, -1 becomes 2 and 3 becomes 0. cur has
    // to change before the redraws, since draw_field picks the attribute by it.
    form.cur = (n % count + count) % count;
    form.pos = 0;
    draw_field(old);
    draw_field(form.cur);
}

int last_text_end(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    int p = end == std::string::npos ? 0 : static_cast<int>(end) + 1;
    // The cursor goes just after the text but never past the last cell: at width 5, "AB" gives 2
    // and a full field gives 4.
    return std::min(p, static_cast<int>(s.size()) - 1);
}

void type_char(int ch) {
    Field& f = form.fields[static_cast<size_t>(form.cur)];
    if (f.conv == 'U' || f.conv == 'u') ch = ascii::to_upper(ch);
    if (f.conv == 'L' || f.conv == 'l') ch = ascii::to_lower(ch);
    size_t p = static_cast<size_t>(form.pos);
    // The edit text keeps its width: inserting drops a trailing blank first, so X at position 1
    // turns "AB   " into "AXB  ". In a full field the character is ignored and the cursor stays.
    if (form.insert) {
        if (f.edit.back() != ' ') return;  // inserting would push text off the end
        f.edit.pop_back();
        f.edit.insert(p, 1, static_cast<char>(ch));
    } else {
        f.edit[p] = static_cast<char>(ch);
    }
    // On the last cell the cursor stays, so in overwrite mode further typing replaces that
    // character.
    if (form.pos < f.width - 1) ++form.pos;
}

void delete_at(size_t p) {
    Field& f = form.fields[static_cast<size_t>(form.cur)];
    f.edit.erase(p, 1);
    f.edit.push_back(' ');
}

// Ends the read either way. Completed, each edit text is copied with its padding and a NUL, so a
// buffer needs width + 1 bytes; cancelled, the edit text is restored from the buffer for the last
// redraw.
void finish(bool completed) {
    for (Field& f : form.fields) {
        if (completed) {
            std::memcpy(f.buffer, f.edit.data(), f.edit.size());
            f.buffer[f.edit.size()] = '\0';
        } else {
            f.edit = fitted(f.buffer, f.width);
        }
    }
    form.reading = false;
    for (size_t n = 0; n < form.fields.size(); ++n) draw_field(static_cast<int>(n));
    // The reset comes last because draw_field still needs the handle and the fields. It also drops
    // the key function and lastkey.
    form = Form{};
}

}  // namespace

int winpbeg(int fieldattr, int textattr) {
    if (whandle() == 0) {
        werrno = W_NOACTIVE;
        return -1;
    }
    form = Form{};
    form.begun = true;
    // The form stays tied to the window active now, even if another one is opened before the read.
    form.handle = whandle();
    form.fieldattr = fieldattr;
    form.textattr = textattr;
    werrno = W_NOERROR;
    return 0;
}

int winpdef(int wrow, int wcol, char* buffer, const char* format, int fconv, int mode,
            InputValidFunc validate, int help) {
    (void)help;
    // No field may be added during a read: winpread works out the last field's index once, at its
    // start.
    if (!form.begun || form.reading) {
        werrno = W_NOINPDEF;
        return -1;
    }
    // The format is made of asterisks only, and their number is the field's width.
    if (!buffer || !format || !*format || std::strspn(format, "*") != std::strlen(format)) {
        werrno = W_INVFORMT;
        return -1;
    }
    int width = static_cast<int>(std::strlen(format));
    kit::internal::Interior in{};
    // The whole field has to fit inside the window: in 80 columns, a width of 5 at column 76 would
    // end at 81 and is refused.
    if (!kit::internal::interior(form.handle, in) || wrow < 0 || wrow >= in.rows || wcol < 0 ||
        wcol + width > in.cols) {
        werrno = W_INVCOORD;
        return -1;
    }
    Field f;
    f.row = wrow;
    f.col = wcol;
    f.width = width;
    f.buffer = buffer;
    f.conv = fconv;
    f.validate = validate;
    // Mode 1 starts with the buffer's own text, so the buffer must be readable then; any other
    // mode starts blank.
    f.edit = mode == 1 ? fitted(buffer, width) : std::string(static_cast<size_t>(width), ' ');
    // The buffer holds the field's starting text from here on, so that Esc
    // leaves it exactly so.
    std::memcpy(buffer, f.edit.data(), f.edit.size());
    buffer[width] = '\0';
    form.fields.push_back(std::move(f));
    draw_field(static_cast<int>(form.fields.size()) - 1);
    werrno = W_NOERROR;
    return 0;
}

int winpkey(InputKeyFunc getkey, int* lastkey) {
    if (!form.begun) {
        werrno = W_NOINPDEF;
        return -1;
    }
    form.getkey = getkey;
    form.lastkey = lastkey;
    return 0;
}

int winpread() {
    if (!form.begun || form.fields.empty()) {
        werrno = W_NOINPDEF;
        return W_NOINPDEF;
    }
    kit::internal::Interior in{};
    if (!kit::internal::interior(form.handle, in)) {
        werrno = W_NOACTIVE;
        form = Form{};
        return W_NOACTIVE;
    }
    form.reading = true;
    form.cur = 0;
    form.pos = 0;
    form.insert = false;
    showcur();
    for (size_t n = 0; n < form.fields.size(); ++n) draw_field(static_cast<int>(n));
    int done = 0;
    const int last = static_cast<int>(form.fields.size()) - 1;
    for (;;) {
        place_cursor();
        // A key function replaces getxch and can end the form by setting done. That completes it
        // without calling the current field's validation, and the key it returned is not acted on.
        int k = form.getkey ? form.getkey(&done) : getxch();
        // Stored before the translation below, so the caller sees the key code as it was read.
        if (form.lastkey) *form.lastkey = k;
        if (done) {
            finish(true);
            werrno = W_NOERROR;
            return 0;
        }
        // Extended codes are folded into the ordinary ones: 0xE00D becomes Enter, 0xE00A
        // Ctrl-Enter, and 0x48E0 becomes 0x4800. A low byte of 0xE0 with scan code 0 is left alone
        // as a character.
        int lo = k & 0xFF, scan = (k >> 8) & 0xFF;
        if (scan == 0xE0 && (lo == 0x0D || lo == 0x0A))
            k = lo == 0x0D ? key::Enter : key::CtrlEnter;
        else if (lo == 0xE0 && scan != 0)
            k = scan << 8;  // the grey cursor keys
        Field& f = form.fields[static_cast<size_t>(form.cur)];
        switch (k) {
        case key::Esc:
            if (!esc_enabled()) break;
            finish(false);
            werrno = W_ESCPRESS;
            return W_ESCPRESS;
        // Completes the form from any field. Only the current field is validated here; fields the
        // user moved out of were checked on leaving.
        case key::CtrlEnter:
            if (!field_accepted()) break;
            finish(true);
            werrno = W_NOERROR;
            return 0;
        case key::Enter:
            if (!field_accepted()) break;
            // Enter on the last field completes the form, whereas Tab and Down wrap to the first
            // one.
            if (form.cur == last) {
                finish(true);
                werrno = W_NOERROR;
                return 0;
            }
            go_to(form.cur + 1);
            break;
        case key::Tab:
        case key::Down:
            if (field_accepted()) go_to(form.cur + 1);
            break;
        case key::ShiftTab:
        case key::Up:
            if (field_accepted()) go_to(form.cur - 1);
            break;
        case key::Left:
            if (form.pos > 0) --form.pos;
            break;
        case key::Right:
            if (form.pos < f.width - 1) ++form.pos;
            break;
        case key::Home: form.pos = 0; break;
        case key::End: form.pos = last_text_end(f.edit); break;
        case key::Backspace:
            // pos is stepped back first, so the character before the cursor is removed and the
            // cursor ends up on its place.
            if (form.pos > 0) delete_at(static_cast<size_t>(--form.pos));
            break;
        case key::Del: delete_at(static_cast<size_t>(form.pos)); break;
        case key::Ins: form.insert = !form.insert; break;
        default:
            // Control characters (Ctrl-I, Ctrl-D, ...) and extended keys are
            // left to the key source.
            if (ascii::is_print(lo)) type_char(lo);
            break;
        }
        draw_field(form.cur);
    }
}

// Changes the edit copy and the screen but not the caller's buffer, so Esc still brings back the
// starting text. The cursor position is left as it was.
int winpsetfield(int n, const char* text) {
    if (!form.begun || n < 0 || n >= static_cast<int>(form.fields.size()) || !text) {
        werrno = W_NOINPDEF;
        return -1;
    }
    Field& f = form.fields[static_cast<size_t>(n)];
    f.edit = fitted(text, f.width);
    draw_field(n);
    return 0;
}

// Returns the text being edited, blank-padded to the field's width. The pointer goes into the
// form's own string, so it must not be kept once the field changes or the form ends.
const char* winpgetfield(int n) {
    if (!form.begun || n < 0 || n >= static_cast<int>(form.fields.size())) return nullptr;
    return form.fields[static_cast<size_t>(n)].edit.c_str();
}

int winpcurrent() { return form.reading ? form.cur : -1; }
