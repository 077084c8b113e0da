// A fuzzer's input read as the whole file a recording left.
#pragma once
#include <cstring>

#include "braidel/mp4_file.h"

namespace fuzz {

inline FileReader memory_file(const uint8_t* data, size_t size) {
    return [=](int64_t offset, uint8_t* out, size_t count) {
        if (offset < 0 || uint64_t(offset) > size || count > size - size_t(offset))
            return false;
        std::memcpy(out, data + offset, count);
        return true;
    };
}

}  // namespace fuzz
