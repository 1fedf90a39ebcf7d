// The property check of the fuzz targets: a property that does not hold ends the run at once,
// so the fuzzer keeps the input that broke it.
#pragma once

#include <cstdlib>

inline void check(bool ok) {
    if (!ok) std::abort();
}
