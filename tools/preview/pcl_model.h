// A small model of a PCL 5 printer, enough to see what a job puts on the
// page: text runs with their positions, filled rectangles, the page set-up.
#pragma once
#include <string>
#include <vector>

namespace preview {

struct Rect {
    int x, y, w, h;  // dots from the left edge and from the top margin
};

struct TextRun {
    int x, y;          // start of the run: dots, y is the row's baseline
    std::string text;  // printable bytes; digits keep their position in xs
    std::vector<int> xs;  // x of every character
};

struct Page {
    int paper_source = -1;  // ESC &l#H
    int orientation = 0;    // ESC &l#O
    int top_margin_lines = 0, top_margin_dots = 0;
    int resets = 0;         // ESC E
    std::vector<Rect> rects;
    std::vector<TextRun> text;
    std::vector<std::string> commands;  // every escape sequence, without ESC
    std::vector<std::string> problems;  // what the model could not follow
};

// Runs the byte stream through the model.
Page run(const std::string& stream);

// The digits of a POSTNET barcode made of the given bars (frame bars
// included, left to right); empty with *why set when they do not form one.
std::string decode_postnet(const std::vector<Rect>& bars, std::string* why);

}  // namespace preview
