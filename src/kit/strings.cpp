// In-place string utilities. Letters and white space are plain ASCII: a
// byte above 0x7F is never changed by case conversion nor taken for a blank.
#include <algorithm>
#include <cstring>
#include <string>

#include "kit/kit.h"
#include "pc/ascii.h"

namespace {

bool same(char a, char b, bool icase) {
    return icase ? ascii::to_lower(static_cast<unsigned char>(a)) ==
                       ascii::to_lower(static_cast<unsigned char>(b))
                 : a == b;
}

bool starts_with(const char* s, const char* sub, bool icase) {
    for (; *sub; ++s, ++sub)
        if (!*s || !same(*s, *sub, icase)) return false;
    return true;
}

const char* find(const char* s, const char* sub, bool icase) {
    for (; *s; ++s)
        if (starts_with(s, sub, icase)) return s;
    return nullptr;
}

// Occurrences are those of the text as given, taken left to right without
// overlap; text brought together by a deletion is not searched again.
char* delete_all(char* str, const char* sub, bool icase) {
    size_t n = std::strlen(sub);
    if (n == 0) return str;
    char* w = str;
    for (const char* r = str; *r;) {
        if (starts_with(r, sub, icase)) {
            r += n;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
    return str;
}

char* change_all(char* str, size_t size, const char* find_str, const char* repl, bool icase) {
    size_t n = std::strlen(find_str);
    if (n == 0 || size == 0) return str;
    std::string out;
    for (const char* r = str; *r;) {
        if (starts_with(r, find_str, icase)) {
            out += repl;
            r += n;
        } else {
            out += *r++;
        }
    }
    // What does not fit the buffer is cut off.
    size_t len = std::min(out.size(), size - 1);
    std::memcpy(str, out.data(), len);
    str[len] = '\0';
    return str;
}

bool is_space(char c) { return ascii::is_space(static_cast<unsigned char>(c)); }

}  // namespace

int strblank(const char* str) {
    for (; *str; ++str)
        if (!is_space(*str)) return 0;
    return 1;
}

char* strtrim(char* str) {
    size_t n = std::strlen(str);
    while (n > 0 && is_space(str[n - 1])) --n;
    str[n] = '\0';
    return str;
}

char* strltrim(char* str) {
    size_t skip = 0;
    while (str[skip] && is_space(str[skip])) ++skip;
    if (skip) std::memmove(str, str + skip, std::strlen(str + skip) + 1);
    return str;
}

int strisocc(const char* str, const char* sub) { return find(str, sub, true) ? 1 : 0; }

char* stridel(char* str, const char* sub) {
    size_t n = std::strlen(sub);
    if (n == 0) return str;
    if (char* p = const_cast<char*>(find(str, sub, true)))
        std::memmove(p, p + n, std::strlen(p + n) + 1);
    return str;
}

char* stridela(char* str, const char* sub) { return delete_all(str, sub, true); }
char* strdela(char* str, const char* sub) { return delete_all(str, sub, false); }

char* strschg(char* str, size_t size, const char* find_str, const char* repl) {
    return change_all(str, size, find_str, repl, false);
}

char* strischg(char* str, size_t size, const char* find_str, const char* repl) {
    return change_all(str, size, find_str, repl, true);
}

char* strichg(char* str, int from, int to) {
    if ((from & 0xFF) == 0) return str;
    for (char* p = str; *p; ++p)
        if (static_cast<unsigned char>(*p) == (from & 0xFF)) *p = static_cast<char>(to);
    return str;
}

char* strmid(char* dst, size_t size, const char* src, size_t pos, size_t len) {
    if (size == 0) return dst;
    size_t n = std::strlen(src);
    size_t count = pos < n ? std::min({len, n - pos, size - 1}) : 0;
    if (count) std::memmove(dst, src + pos, count);
    dst[count] = '\0';
    return dst;
}

char* struplow(char* str) {
    bool word_start = true;
    for (char* p = str; *p; ++p) {
        int c = static_cast<unsigned char>(*p);
        if (ascii::is_alpha(c))
            *p = static_cast<char>(word_start ? ascii::to_upper(c) : ascii::to_lower(c));
        word_start = c == ' ' || c == ',' || c == '-' || c == '.' || c == '/' || c == '_';
    }
    return str;
}

char* strsetsz(char* str, size_t newsize) {
    size_t n = std::strlen(str);
    if (n < newsize) std::memset(str + n, ' ', newsize - n);
    str[newsize] = '\0';
    return str;
}
