#include "io/counted_string.h"

#include <cstring>

void CountedString::set(const char* v) {
    if (v == nullptr) {
        init();
        return;
    }
    // The value may live inside our own buffer: measure and copy before any reallocation.
    size_t len = std::strlen(v);
    int need = static_cast<int>(len) + 1;
    if (capacity_ < 0) capacity_ = -capacity_;
    if (!text_ || capacity_ < need) {
        // Memory running out ends the process (menud_out_of_memory), never the value.
        auto grown = std::make_unique_for_overwrite<char[]>(need);
        std::memcpy(grown.get(), v, len + 1);
        text_ = std::move(grown);
        capacity_ = need;
        length_ = static_cast<int>(len);
        return;
    }
    std::memmove(text_.get(), v, len + 1);
    length_ = static_cast<int>(len);
}
