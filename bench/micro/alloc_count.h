// A count of the process's heap allocations (malloc, calloc, and realloc of nothing, which is
// where operator new and strdup allocate too), so that a benchmark can report allocations per
// unit of work: a stable figure where times are noisy. Builds with AddressSanitizer keep its
// allocator and count nothing.
#pragma once

#include <cstdint>

// Allocations made so far; -1 when this build does not count them.
int64_t allocations_made();
