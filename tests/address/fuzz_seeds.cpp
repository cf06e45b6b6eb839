// Writes the unit test's address blocks into a directory as fuzz seeds, one
// file per block, lines separated by NUL as the fuzz target reads them.
#include <cstdio>
#include <string>

#include "address_blocks.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const auto& rows = address_cases::blocks();
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string data;
        for (size_t l = 0; l < rows[i].lines.size(); ++l) {
            if (l > 0) data += '\0';
            data += rows[i].lines[l];
        }
        const std::string path = std::string(argv[1]) + "/block" + std::to_string(i);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() ||
            std::fclose(f) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
