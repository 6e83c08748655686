// A loaded shared library (dlopen; LoadLibraryW on Windows), closed when its owner goes.
#pragma once

#include <cstring>
#include <memory>
#include <string>

namespace tressa::modulehost::detail {

class SharedLibrary {
public:
    // Null, with the system's reason in *error, when the file cannot be loaded.
    static std::unique_ptr<SharedLibrary> Open(const std::string& path, std::string* error);
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported function of this name as F; null when there is none.
    template <typename F>
    F Function(const char* name) const {
        void* p = Symbol(name);
        F f;
        static_assert(sizeof(f) == sizeof(p));
        std::memcpy(&f, &p, sizeof(f));
        return f;
    }

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* Symbol(const char* name) const;

    void* handle_;  // never null
};

}  // namespace tressa::modulehost::detail
