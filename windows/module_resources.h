// What a Windows host reads from the module file before it calls anything: the exported names,
// the resources and the image's load-time facts. Windows only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tressa::proof {

struct ResourceId {
    std::string type;  // a name, or "#<number>" for a numbered type
    std::string name;  // likewise
    uint16_t language = 0;
};

struct ModuleFacts {
    std::vector<std::string> exports;       // names in the export directory, sorted
    std::vector<ResourceId> resources;      // every resource, in the order the loader lists them
    std::vector<unsigned char> propertyList;  // "PIPL" 16000, language 1033
    std::vector<unsigned char> manifest;      // type 24, id 2, language 1033
    bool hasPropertyList = false;
    bool hasManifest = false;
    bool hasTlsDirectory = false;
};

// Loads the module with LoadLibraryW, reads its facts and frees it again. Throws
// std::runtime_error with a one-line message when it cannot be loaded.
ModuleFacts ReadModuleFacts(const std::wstring& path);

std::wstring Widen(const std::string& utf8);

}  // namespace tressa::proof
