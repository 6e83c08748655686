// tressa_pipl_gen OUTPUT: writes the module's property list resource (raw bytes) to OUTPUT. The
// file is written whole or not at all: the bytes go to a temporary file beside it, renamed last.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "property_list.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tressa_pipl_gen OUTPUT\n");
        return 2;
    }
    const std::filesystem::path target = argv[1];
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    const std::vector<uint8_t> bytes = tressa::host::BuildPropertyList();
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            std::fprintf(stderr, "tressa_pipl_gen: cannot write %s\n", temporary.string().c_str());
            return 1;
        }
    }
    std::error_code err;
    std::filesystem::rename(temporary, target, err);
    if (err) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        std::fprintf(stderr, "tressa_pipl_gen: cannot write %s\n", target.string().c_str());
        return 1;
    }
    return 0;
}
