#include "fixture.h"

#include <fstream>
#include <iterator>

namespace settingstest {

std::string file_bytes(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& bytes, const char* name) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string trimmed_at(int row, int col, int len) {
    std::string t = testsupport::text_at(row, col, len);
    size_t a = t.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    size_t b = t.find_last_not_of(' ');
    return t.substr(a, b - a + 1);
}

}  // namespace settingstest
