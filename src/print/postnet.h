// The USPS POSTNET delivery-point barcode and the FIM, drawn as solid PCL
// rectangles on the envelope page that the print job has set up.
#pragma once

namespace zavo {

// USPS two-of-five code: pbar[d] holds the five bars of digit d from left
// to right, 1 full, 0 half.
extern const int pbar[10][5];
// 1 once the barcode of the current envelope has been drawn.
extern int zipok;

// Draws the barcode for "[" + 12 digits + "]" (removing the brackets in
// place); any other length draws nothing. Sets zipok.
void print_postnet(char* barcode);
// The 62 bars of a bracketed digit string from the cursor position.
void print_bar_zip(char* zip);
// The FIM chosen by the fim setting, only after a barcode was drawn.
void FIM_print();

// Where the barcode stands on the envelope page (dots): the left edge of
// its first bar and the bottom line all its bars end on.
int postnet_left();
int postnet_bottom();

}  // namespace zavo
