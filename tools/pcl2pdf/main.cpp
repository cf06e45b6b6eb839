// zavo-pcl2pdf: reads PCL envelope jobs as the LaserJet model prints them
// and writes the envelopes as PDF (a page each) or 300-dpi PNG images.
//
//   zavo-pcl2pdf [--png] [-o OPTIONS] [IN.pcl|- [OUT|-]]
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "envelope/envelope.h"
#include "host/devices/envelope_printer.h"
#include "host/devices/fd.h"
#include "laserjet/laserjet.h"
#include "render/draw.h"

namespace {

const char kUsage[] =
    "usage: zavo-pcl2pdf [--png] [-o OPTIONS] [IN.pcl|- [OUT|-]]\n"
    "       zavo-pcl2pdf --help | --version\n"
    "Draws each envelope of a PCL envelope job as a 684 x 297 pt PDF page\n"
    "(or, with --png, a 300-dpi PNG image). IN and OUT default to the standard\n"
    "input and output. A named OUT is created new and never replaces a file;\n"
    "%n in it becomes the smallest free number from 1 up, one file per\n"
    "envelope. OPTIONS: feed=center|left|right,dx=LEN,dy=LEN,turn=0|180 with\n"
    "LEN in in, mm or dots.\n";

int fail(const std::string& why) {
    std::fprintf(stderr, "zavo-pcl2pdf: %s\n", why.c_str());
    return 1;
}

bool write_stdout(const std::string& data) { return host::write_fully(1, data); }

}  // namespace

int main(int argc, char** argv) {
    render::Format format = render::Format::pdf;
    envelope::Options opts;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::puts("zavo-pcl2pdf (Vellicor Jr) " ZAVO_VERSION);
            return 0;
        }
        if (a == "--png")
            format = render::Format::png;
        else if (a == "--pdf")
            format = render::Format::pdf;
        else if (a == "-o" && i + 1 < argc) {
            std::string why;
            if (!envelope::parse_options(argv[++i], &opts, &why)) return fail(why), 2;
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "zavo-pcl2pdf: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        } else
            names.push_back(a);
    }
    if (names.size() > 2) return std::fputs(kUsage, stderr), 2;
    std::string in_name = names.size() > 0 ? names[0] : "-",
                out_name = names.size() > 1 ? names[1] : "-";

    std::stringstream ss;
    if (in_name == "-") {
        ss << std::cin.rdbuf();
    } else {
        std::ifstream in(in_name, std::ios::binary);
        if (!in) return fail("cannot read " + in_name + ": " + std::strerror(errno));
        ss << in.rdbuf();
    }
    laserjet::Job job = laserjet::read(ss.str());
    if (job.pages.empty()) return fail(in_name + " puts nothing on an envelope");
    std::vector<envelope::Sheet> sheets;
    for (const auto& p : job.pages) sheets.push_back(envelope::lay_out(p, opts.feed));

    // One file per envelope with %n; otherwise one PDF of them all, or one PNG.
    std::vector<std::vector<envelope::Sheet>> outputs;
    if (out_name.find("%n") != std::string::npos) {
        for (const auto& s : sheets) outputs.push_back({s});
    } else {
        if (format == render::Format::png && sheets.size() > 1)
            return fail(std::to_string(sheets.size()) +
                        " envelopes: a PNG holds one; put %n in the output name");
        outputs.push_back(sheets);
    }
    for (const auto& o : outputs) {
        std::string why;
        std::string bytes = render::draw(o, format, opts, &why);
        if (bytes.empty()) return fail(why);
        if (out_name == "-") {
            if (!write_stdout(bytes))
                return fail(std::string("standard output: ") + std::strerror(errno));
        } else if (host::write_new_file(out_name, bytes, &why).empty()) {
            return fail(why);
        }
    }
    return 0;
}
