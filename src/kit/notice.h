// The program's warning pop-up: a red box with a heading, a reason of up
// to two rows and "Press any key".
#pragma once
#include <string>

namespace kit {

// Shows the box with a beep and waits for a key. The reason (a path, a
// system's message) is cut at a blank into rows of at most 58 characters;
// what does not fit in two rows is not shown.
void warning_box(const char* heading, const std::string& reason);

}  // namespace kit
