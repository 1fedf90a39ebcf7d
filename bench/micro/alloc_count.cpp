#include "alloc_count.h"

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)

int64_t allocations_made() {
    return -1;
}

#else

// glibc's allocator under its own names: these definitions put a counter in front of it.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);

namespace {
int64_t allocations = 0;  // the benchmarks run on one thread
}

extern "C" void* malloc(size_t size) {
    allocations++;
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) {
    allocations++;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size) {
    if (p == nullptr) allocations++;
    return __libc_realloc(p, size);
}

int64_t allocations_made() {
    return allocations;
}

#endif
