// Services the kit's own source files share; not for the rest of the program.
#pragma once
#include <cstddef>

namespace kit::internal {

// Interior geometry of the window with this handle; false when it is not open.
struct Interior {
    int org_row, org_col, rows, cols;
};
bool interior(int handle, Interior& out);
// Writes n bytes of text into window `handle` at interior (wrow, wcol),
// cut at the border; false when the window is not open.
bool write_in(int handle, int wrow, int wcol, int attr, const char* text, size_t n);
// Moves the screen cursor to an absolute position.
void set_cursor(int row, int col);

}  // namespace kit::internal
