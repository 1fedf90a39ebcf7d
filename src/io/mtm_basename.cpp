#include "io/mtm_basename.h"

#include <cstring>

namespace {
const char* g_last_basename = nullptr;  // the most recent result, as the module keeps it
}

const char* mtm_basename(const char* path) {
    if (path == nullptr) return nullptr;
    const char* slash = std::strrchr(path, '/');
    g_last_basename = slash != nullptr ? slash + 1 : path;
    return g_last_basename;
}
