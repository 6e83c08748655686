// Where the tool, the GEGL operation and the Python module find the effect module: beside
// themselves as installed, then where the prefix installed it, then, for the build tree's own
// binary, the module the same build made. The first that is a file is used.
#pragma once

#include <string>
#include <vector>

#include "loaded_file.h"  // ExecutablePath, LoadedFileOf

namespace tressa {

struct ModulePlaces {
    std::string self;             // the program or library looking, resolved; empty when unknown
    std::string fromSelf;         // the module from self's folder as installed (lib/tressa/Tressa.so from bin/)
    std::string installed;        // the module under the install prefix; empty: not looked at
    std::string buildTreeSelf;    // self as the build made it
    std::string buildTreeModule;  // the module of the same build
};

// The places in order of preference.
std::vector<std::string> ModuleCandidates(const ModulePlaces& places);
// The first candidate that is a file, or empty.
std::string FirstModule(const std::vector<std::string>& candidates);
// "cannot find the effect module (looked for FIRST)", then "; " and `hint` when given.
std::string ModuleNotFound(const std::vector<std::string>& candidates, const std::string& hint);

}  // namespace tressa
