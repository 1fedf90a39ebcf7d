// Whether what a selector reaches is protected, and by which method. The patterns of the
// protected items are matched against the cleaned path the opener will open (see
// io/served_path.h), whatever form of selector names it.
#pragma once

#include <string>

#include "config/server_config.h"

struct Protection {
    bool is_protected = false;
    // The method guarding the path; nullptr when nothing protects it, and when the selector
    // is of a kind that reaches a file whose path cannot be read from it (such a selector is
    // protected whenever any item is, and no login can open it).
    const char* method = nullptr;
    std::string path;  // the cleaned path, when the selector reaches one
};

Protection GDCprotection(const ServerConfig& config, const char* selector);
