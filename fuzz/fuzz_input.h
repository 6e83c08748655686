// Reading a fuzzer's bytes as a record of fields: each read takes the next bytes, and once the
// input is used up every read gives 0, so any input, even an empty one, describes a whole case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tressa::fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    template <typename T>
    T Take() {
        unsigned char bytes[sizeof(T)] = {};
        const size_t n = size_ - position_ < sizeof(T) ? size_ - position_ : sizeof(T);
        if (n > 0) std::memcpy(bytes, data_ + position_, n);
        position_ += n;
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    uint8_t Byte() { return Take<uint8_t>(); }
    // 1 to `count`.
    int32_t OneTo(int32_t count) { return 1 + Byte() % count; }

    const uint8_t* Rest() const { return data_ + position_; }
    size_t RestSize() const { return size_ - position_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace tressa::fuzz
