// The program's screen and keyboard on a Linux terminal, through ncursesw.
// The pure parts it draws on live beside it: cp437.h (glyphs), style.h
// (attributes), keys.h (key decoding), restore.h (putting the terminal back).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "kit/display.h"
#include "pc/keyboard.h"

namespace host {

class Terminal : public kit::Display, public pc::KeySource {
public:
    // Opens the terminal on stdin/stdout; nullptr with a message in error
    // when TERM is missing, unknown or cannot address the cursor.
    static std::unique_ptr<Terminal> open(std::string& error);
    ~Terminal() override;

    void present(const kit::Screen& cells, int cursor_row, int cursor_col,
                 bool cursor_visible) override;
    void bell() override;
    void tone(unsigned divisor, unsigned ticks) override;
    int adapter_type() const override;
    int video_mode() const override;

    bool wait(int timeout_ms) override;
    uint16_t read() override;
    void discard() override;
    bool ready() override;

    // Ends curses and puts back the terminal settings found at start.
    // Puts the terminal back as it was found. With blank the terminal's
    // screen is cleared and the cursor homed afterwards, so the program's
    // last frame (a blank screen) is what stays, as on a PC.
    void restore(bool blank = false);

private:
    Terminal() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace host
