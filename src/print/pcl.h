// Printer port and HP PCL command layer: status of a BIOS printer, bytes,
// lines and PCL commands sent to the printer `biosport`. Every command goes
// out with ESC (27) in front.
#pragma once

namespace zavo {

// BIOS printer number of all sending operations: 0 LPT1, 1 LPT2, 2 LPT3.
extern int biosport;
// The shared command buffer: every numeric command is formatted here.
inline constexpr int kCommandSize = 81;
extern char command1[kCommandSize];

// Status code of BIOS printer i: 80 ready, 20 out of paper, 8 I/O error,
// 16 on line but busy, 1 time-out, -99 none of these.
int prnstat(int i);
// The same decision for a status byte already read.
int prnstat_code(int status_byte);

// One byte to printer `port`. After a byte the printer could not take,
// nothing more is sent until clear_send_error(): the job stops there.
int prnputc(int b, int port);
int prnputs(const char* s, int port);
// ESC and then the bytes of command.
int print_command(const char* command);
// The text, then CR LF.
int print_line(const char* line);

// Why the last send failed (empty when every byte was taken).
const char* send_error();
bool send_failed();
void clear_send_error();

// PCL commands, in dots (1/300 inch), VMI in 1/48 inch, font height in points.
int move_to_x(int x);                          // ESC *p<x>X
int move_to_y(int y);                          // ESC *p<y>Y
int select_vmi(int vmi);                       // ESC &l<vmi>C
int select_font(int size);                     // ESC (0U, ESC (s1p<size>v0s3b3T
int xy_relative(int x, int y);                 // ESC *p<+|-><|x|>X, ESC *p<+|-><|y|>Y
int drawbar(int high, int wide, int density);  // ESC *c<wide>a<high>b0P

}  // namespace zavo
