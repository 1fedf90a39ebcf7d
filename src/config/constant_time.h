// Comparing secrets (a presented ticket, a password's hash) without telling a client by the
// time taken how much of its guess was right.
#pragma once

#include <cstddef>

// Whether the n bytes at a and b are the same, in a time that depends on n alone.
[[nodiscard]] bool equal_in_constant_time(const void* a, const void* b, size_t n);
