#include "render/draw.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "laserjet/laserjet.h"

namespace render {
namespace {

using envelope::kHigh;
using envelope::kHighDots;
using envelope::kPoint;
using envelope::kWide;

// The printer's faces and the free faces with the same metrics that draw them.
struct FaceKey {
    std::string family;
    bool bold, italic;
    bool operator<(const FaceKey& o) const {
        return std::tie(family, bold, italic) < std::tie(o.family, o.bold, o.italic);
    }
};

// Font faces live as long as the program: a job prints with two at most.
cairo_font_face_t* face_for(const laserjet::Font& f, std::string* why) {
    static std::mutex mu;
    static std::map<FaceKey, cairo_font_face_t*> faces;
    FaceKey key{f.proportional ? "Nimbus Roman" : "Nimbus Mono PS", f.bold, f.italic};
    std::lock_guard<std::mutex> lock(mu);
    if (auto it = faces.find(key); it != faces.end()) return it->second;
    FcPattern* want = FcPatternCreate();
    FcPatternAddString(want, FC_FAMILY, reinterpret_cast<const FcChar8*>(key.family.c_str()));
    FcPatternAddInteger(want, FC_WEIGHT, f.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(want, FC_SLANT, f.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, want, FcMatchPattern);
    FcDefaultSubstitute(want);
    FcResult result;
    FcPattern* got = FcFontMatch(nullptr, want, &result);
    FcPatternDestroy(want);
    FcChar8* family = nullptr;
    int weight = 0;
    // Another face in its place would move every character: refuse it.
    if (!got || FcPatternGetString(got, FC_FAMILY, 0, &family) != FcResultMatch ||
        key.family != reinterpret_cast<const char*>(family) ||
        FcPatternGetInteger(got, FC_WEIGHT, 0, &weight) != FcResultMatch ||
        (weight >= FC_WEIGHT_BOLD) != f.bold) {
        if (got) FcPatternDestroy(got);
        if (why)
            *why = "the font " + key.family + (f.bold ? " Bold" : "") +
                   " is not installed (Debian package fonts-urw-base35)";
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(got);
    FcPatternDestroy(got);
    faces[key] = face;
    return face;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int len) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), len);
    return CAIRO_STATUS_SUCCESS;
}

bool draw_text(cairo_t* cr, const laserjet::TextRun& t, std::string* why) {
    if (t.text.empty()) return true;
    cairo_font_face_t* face = face_for(t.font, why);
    if (!face) return false;
    cairo_save(cr);
    cairo_set_font_face(cr, face);
    cairo_set_font_size(cr, t.font.points);
    cairo_translate(cr, t.x * kPoint, t.y * kPoint);
    cairo_rotate(cr, t.angle * M_PI / 180);
    cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
    cairo_glyph_t* glyphs = nullptr;
    int n = 0;
    // The model prints ASCII, one glyph a byte; each glyph goes where the
    // model put its character, so the drawing keeps the printer's advances.
    cairo_status_t st =
        cairo_scaled_font_text_to_glyphs(sf, 0, 0, t.text.data(), static_cast<int>(t.text.size()),
                                         &glyphs, &n, nullptr, nullptr, nullptr);
    if (st == CAIRO_STATUS_SUCCESS && n == static_cast<int>(t.at.size())) {
        for (int i = 0; i < n; ++i) {
            glyphs[i].x = t.at[static_cast<size_t>(i)] * kPoint;
            glyphs[i].y = 0;
        }
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_show_glyphs(cr, glyphs, n);
    }
    if (glyphs) cairo_glyph_free(glyphs);
    cairo_restore(cr);
    return true;
}

// One envelope in points, face up: offsets and turn first, then the marks.
bool draw_sheet(cairo_t* cr, const Sheet& s, const Options& o, std::string* why) {
    cairo_save(cr);
    if (o.turn) {
        // About the whole-dot envelope, so that every bar stays on dots.
        cairo_translate(cr, kWide * kPoint, kHighDots * kPoint);
        cairo_rotate(cr, M_PI);
    }
    cairo_translate(cr, o.dx * kPoint, o.dy * kPoint);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (const laserjet::Rect& r : s.rects) {
        double grey = 1.0 - r.shade / 100.0;
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_rectangle(cr, r.x * kPoint, r.y * kPoint, r.w * kPoint, r.h * kPoint);
        cairo_fill(cr);
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, fo);
    cairo_font_options_destroy(fo);
    bool ok = true;
    for (const auto& t : s.text)
        if (!draw_text(cr, t, why)) {
            ok = false;
            break;
        }
    cairo_restore(cr);
    return ok;
}

}  // namespace

std::string draw(const std::vector<Sheet>& sheets, Format format, const Options& o,
                 std::string* why) {
    std::string out, err;
    if (sheets.empty()) {
        if (why) *why = "nothing to draw";
        return {};
    }
    cairo_surface_t* surface;
    if (format == Format::pdf) {
        surface = cairo_pdf_surface_create_for_stream(append, &out, kWide * kPoint, kHigh * kPoint);
    } else {
        if (sheets.size() != 1) {
            if (why) *why = "a PNG image holds one envelope, not " + std::to_string(sheets.size());
            return {};
        }
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPngWide, kPngHigh);
    }
    cairo_t* cr = cairo_create(surface);
    if (format == Format::png) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, 1 / kPoint, 1 / kPoint);  // one pixel a dot
    }
    bool ok = true;
    for (const Sheet& s : sheets) {
        if (!draw_sheet(cr, s, o, &err)) {
            ok = false;
            break;
        }
        if (format == Format::pdf) cairo_show_page(cr);
    }
    cairo_status_t st = cairo_status(cr);
    cairo_destroy(cr);
    if (ok && st == CAIRO_STATUS_SUCCESS && format == Format::png)
        st = cairo_surface_write_to_png_stream(surface, append, &out);
    cairo_surface_finish(surface);
    if (st == CAIRO_STATUS_SUCCESS) st = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (!ok || st != CAIRO_STATUS_SUCCESS) {
        if (why) *why = ok ? std::string("cairo: ") + cairo_status_to_string(st) : err;
        return {};
    }
    return out;
}

std::string draw_job(const std::string& job, Format format, const Options& options,
                     std::vector<std::string>* files) {
    files->clear();
    laserjet::Job read = laserjet::read(job);
    if (read.pages.empty()) return "the job put nothing on the envelope";
    for (const auto& page : read.pages) {
        std::string why;
        std::string bytes = draw({envelope::lay_out(page, options.feed)}, format, options, &why);
        if (bytes.empty()) {
            files->clear();
            return "cannot draw the envelope: " + why;
        }
        files->push_back(std::move(bytes));
    }
    return {};
}

std::function<std::string(const std::string& job, std::vector<std::string>* files)> job_drawer(
    Format format, const Options& options) {
    return [format, options](const std::string& job, std::vector<std::string>* files) {
        return draw_job(job, format, options, files);
    };
}

}  // namespace render
