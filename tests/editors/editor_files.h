// The editors' files as the build wrote them into editors/ of the build tree.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace tressa::frei0r {

inline std::string ReadEditorFile(const std::string& relative) {
    std::ifstream file(std::string(TRESSA_EDITORS_DIR) + "/" + relative);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace tressa::frei0r
