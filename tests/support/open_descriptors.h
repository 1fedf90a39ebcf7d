// The number of descriptors this process has open, for tests that show nothing leaks.
#pragma once

#include <cstddef>
#include <filesystem>

inline size_t open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n++;
    return n;
}
