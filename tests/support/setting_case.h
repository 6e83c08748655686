// One setting as a test sets it: by the label the module declares, with the renderer's field it
// must reach and a value for it. Shared by the host binding's tests and the module's renders.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "render_settings.h"

namespace tressa {

struct SettingCase {
    const char* label;  // as declared; the checkbox by the text beside its box
    int32_t SettingValues::*field;
    int32_t value;
};
inline void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.label; }

// Names a parameterized case by its label without the spaces: "Light Height" is LightHeight.
struct SettingCaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.label;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        return name;
    }
};

}  // namespace tressa
