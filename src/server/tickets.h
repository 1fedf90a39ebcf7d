// Tickets: what an authenticated client carries from one request to the next.
#pragma once

#include <optional>
#include <string>

// A ticket for user at the client address ip, or none when none can be issued.
// Not built yet: no ticket is ever issued.
std::optional<std::string> ticket_for(const char* user, const char* ip);
// Whether ticket is genuine for user at ip. Not built yet: every ticket is refused.
bool ticket_matches(const char* user, const char* ip, const char* ticket);
