#include "config/constant_time.h"

bool equal_in_constant_time(const void* a, const void* b, size_t n) {
    // Read through volatile so the compiler cannot stop at the first difference.
    const volatile unsigned char* x = static_cast<const volatile unsigned char*>(a);
    const volatile unsigned char* y = static_cast<const volatile unsigned char*>(b);
    unsigned char differ = 0;
    for (size_t i = 0; i < n; i++) differ |= x[i] ^ y[i];
    return differ == 0;
}
