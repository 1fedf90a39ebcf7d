/*
 * Both functions are stubs with fixed answers, whatever their arguments.
 */
#include "server/tickets.h"

std::optional<std::string> ticket_for(const char*, const char*) {
    return std::nullopt;
}

bool ticket_matches(const char*, const char*, const char*) {
    return false;
}
