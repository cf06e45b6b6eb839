// Draws envelopes as PDF pages of 684 x 297 pt or as 300-dpi PNG images,
// with one drawing code for both: rectangles on whole dots with
// anti-aliasing off, text in Nimbus Roman (for CG Times) embedded.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "envelope/envelope.h"

namespace render {

using envelope::Format;
using envelope::Options;
using envelope::Sheet;

// The sheets as one PDF (a page each) or one PNG (exactly one sheet), the
// options' offsets and turn applied. Returns the file's bytes, or an empty
// text with *why set.
std::string draw(const std::vector<Sheet>& sheets, Format format, const Options& options,
                 std::string* why);

// A PCL envelope job as the files of its envelopes, one each (a PDF page or
// a PNG image), as the LaserJet would print them. Returns an empty text, or
// why nothing was drawn (and then *files is empty).
std::string draw_job(const std::string& job, Format format, const Options& options,
                     std::vector<std::string>* files);

// draw_job for one format and options, in the form of the envelope printer's
// drawer (host::JobDrawer).
std::function<std::string(const std::string& job, std::vector<std::string>* files)> job_drawer(
    Format format, const Options& options);

// PNG images are this many pixels: 9.5 x 4.125 in at 300 dpi, the last
// row half on the envelope.
inline constexpr int kPngWide = envelope::kWide, kPngHigh = envelope::kHighDots + 1;

}  // namespace render
