/*
 * Resolves a selector to its path and looks that up among the protected items, unless no item is
 * protected.
 */
#include "config/protection.h"

#include "io/served_path.h"

Protection GDCprotection(const ServerConfig& config, const char* selector) {
    Protection p;
    if (config.protected_items.patterns.count() == 0) return p;
    ServedPath served = served_path(selector);
    switch (served.reach) {
        case Reach::kNothing:
            return p;
        case Reach::kUnknown:
            p.is_protected = true;
            return p;
        case Reach::kPath:
            // Must run before served.path is moved into the result below.
            p.method = GDCauthType(config, served.path.c_str());
            p.is_protected = p.method != nullptr;
            p.path = std::move(served.path);
            return p;
    }
    return p;
}
