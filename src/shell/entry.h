// The address-entry loop and the data it owns for the whole run: the
// address block, the lookup reply fields and the status message.
#pragma once

namespace zavo {

inline constexpr int kLines = 7;        // address lines in the form
inline constexpr int kLineSize = 57;    // 56 characters and the NUL
inline constexpr int kFieldWidth = 45;  // width of a line's entry field

// Seven pointers to the line buffers, then a null pointer; packed before use.
extern char* addr4[kLines + 1];
// Lookup reply fields (kept from one lookup to the next).
extern char rchar[5];     // status code as decimal text, "-1" after Esc
extern char zip9[12];     // ZIP+4, possibly with "-ND"
extern char carrier[6];   // carrier route
extern char* stdaddr[4];  // firm line, delivery line, last line (57 bytes each), null
extern char delivery[6];  // delivery-point digits
// Status message shown centred on row 8 of the entry window.
extern char zavomess[96];
// Number of non-blank lines after the last parse.
extern int addlines2;

// The entry loop: returns 0 when the user leaves with Esc.
int f4proc();
// The form's key source: line insertion and deletion, command keys end the form.
int get_key4(int* done);
// Moves the non-blank lines to the front and empties the rest.
void pack_lines();
// The look-up command (F2) on the packed, parsed block.
void look_up();
// The beep of the entry loop: sound_(220, 2).
void beep();

// Start-up and the main screen.
void parse_cmd_line(int argc, char** argv);
void main_screen();
void update_title();

}  // namespace zavo
