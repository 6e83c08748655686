// How the tool's failures reach Python: its one-line messages, as ValueError for bad values and
// input, OSError for files that cannot be read or written, RuntimeError for a failed render.
#pragma once

#include <stdexcept>
#include <string>

namespace tressa::python {

// A file that cannot be opened, read or written: OSError.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tressa::python
