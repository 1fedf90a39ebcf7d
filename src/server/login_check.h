// Tickets, logins and protected items: whether a request may go on, and as whom.
#pragma once

#include <optional>
#include <string>

#include "io/request_cmd.h"

struct LoginOutcome {
    bool refused = false;             // an error reply was sent; the request ends
    std::optional<std::string> user;  // the authenticated user to serve as, after confinement
};

// A presented ticket must be genuine; a "validate " selector is a login (its prefix is
// removed, the first two answers are user and password); any other request for a protected
// item is refused with code 2. Protection is decided on the cleaned path the selector reaches. Sets
// Gticket for an authenticated client and turns caching off for ticket and login requests.
LoginOutcome check_tickets_and_logins(RequestCmd& cmd, int sock);

// Protection seen again on the selector the request is served with (the view's file ending
// added): true, with the code-2 refusal sent, when a request that no ticket or login
// authenticated would reach a protected file.
[[nodiscard]] bool refuse_protected(const LoginOutcome& login, const char* selector, int sock);
