// The loadable renderer (module.h): render::draw_job behind a C entry.
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "envelope/envelope.h"
#include "render/draw.h"
#include "render/module/module.h"

namespace {

int fail(const std::string& text, char* why, size_t why_size) {
    if (why && why_size) {
        size_t n = std::min(text.size(), why_size - 1);
        std::memcpy(why, text.data(), n);
        why[n] = '\0';
    }
    return -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int zavo_render_job(
    const char* job, size_t size, int format, const char* options, zavo_render_put put,
    void* context, char* why, size_t why_size) {
    try {
        envelope::Options o;
        std::string err;
        if (!envelope::parse_options(options ? options : "", &o, &err))
            return fail(err, why, why_size);
        std::vector<std::string> files;
        err = render::draw_job(std::string(job, size),
                               format == 1 ? render::Format::png : render::Format::pdf, o, &files);
        if (!err.empty()) return fail(err, why, why_size);
        for (const std::string& f : files)
            if (put(context, f.data(), f.size()) != 0) return fail("stopped", why, why_size);
        return 0;
    } catch (const std::exception& e) {
        return fail(std::string("cannot draw the envelope: ") + e.what(), why, why_size);
    } catch (...) {
        return fail("cannot draw the envelope", why, why_size);
    }
}
