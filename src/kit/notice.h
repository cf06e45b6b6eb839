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

namespace kit {

// A note of one or two rows just above the frame's bottom edge, for what the
// host can tell beside a screen (why a printer is not ready, where an
// envelope went, why a line is silent). It spans the frame's whole inside,
// so nothing of the row it covers peeks out beside it, and closing it brings
// that row back. The window at work stays the active one.
class BottomNote {
public:
    explicit BottomNote(int attr) : attr_(attr) {}
    BottomNote(const BottomNote&) = delete;
    BottomNote& operator=(const BottomNote&) = delete;
    ~BottomNote() { close(); }

    bool shown() const { return handle_ != 0; }
    // Shows the lines centred, the last one on row 23; without a second line
    // the note is one row high. The same lines again are not redrawn.
    void show(const std::string& first, const std::string& second = {});
    void close();

    // The inside of the frame: 78 columns. A longer text keeps its words
    // before the first path and the end of the path (its file name).
    static std::string fit(const std::string& text);

private:
    int attr_;
    int handle_ = 0;
    std::string first_, second_;
};

}  // namespace kit
