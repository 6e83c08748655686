// A codec of another build, as an older package would install beside the interpreter: it
// answers every call with an error the tests can tell.
#include <cstddef>
#include <string>

extern "C" __attribute__((visibility("default"))) bool tressa_codec_read(const unsigned char*, size_t,
                                                                         const std::string*, void*, int,
                                                                         std::string* error) {
    *error = "the decoy codec answered";
    return false;
}

extern "C" __attribute__((visibility("default"))) bool tressa_codec_write(const std::string*, int, const void*,
                                                                          const void*, std::string* error) {
    *error = "the decoy codec answered";
    return false;
}
