// UTF-8 text made printable ASCII, for lines that go to a printer whose
// default symbol set shows only ASCII as itself (the tools and the sidecar
// files, never what is typed into the entry form).
#pragma once
#include <string>
#include <string_view>

namespace kit {

// True when every byte of text is printable ASCII (0x20-0x7E): such text
// needs no transliteration. One pass, no decoding.
bool is_printable_ascii(std::string_view text);

struct Transliteration {
    std::string text;      // printable ASCII only
    bool changed = false;  // text differs from the input
};

// Reads text as UTF-8 and writes printable ASCII:
// - dropped: format characters (byte-order mark, zero-width and
//   direction marks, soft hyphen, ...), combining marks and variation
//   selectors, so "e" + U+0301 reads as "e";
// - one space: a tab, a non-breaking or other Unicode space;
// - ASCII spelling: Latin letters with marks lose them (e, u, A), ligatures
//   and special letters are spelled out (ss, ae, oe, TH), typographic quotes
//   and dashes become ' " -, fullwidth forms their ASCII twins, and a few
//   signs a word (EUR, (C), No);
// - one '?': any other character (other scripts, symbols), a control byte
//   (C0 other than tab, DEL, C1) and each ill-formed UTF-8 sequence (its
//   maximal subpart, as the Unicode standard recommends for U+FFFD). A
//   control byte is shown, not dropped, because it may be part of a
//   printer command and the user should see that the line had one.
Transliteration transliterate(std::string_view text);

}  // namespace kit
