/*
 * Sorts a request into one of three paths: a ticket is checked first, then a login selector, and
 * what is left is refused only when its item is protected. Each path ends in a LoginOutcome, and
 * an empty one lets the request go on without a user. A successful ticket or login also leaves its
 * prefix in Gticket. refuse_protected takes the same outcome later, once the selector to be served
 * is known.
 */
#include "server/login_check.h"

#include <cstring>

#include "config/auth_tables.h"
#include "config/protection.h"
#include "config/server_config.h"
#include "config/tickets.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/sockets.h"
#include "io/strformat.h"
#include "object/error_reply.h"

namespace {

constexpr const char* kSystemFailure = "Authentication system failue, please contact administrator";

LoginOutcome refuse(int sock, int code, const char* message) {
    GplusError(sock, code, message, nullptr);
    LoginOutcome out;
    out.refused = true;
    return out;
}

LoginOutcome check_ticket(const RequestCmd& cmd, int sock) {
    const char* user = cmd.user.value();
    const char* ticket = cmd.ticket.value();
    // The null test comes first because the name is formatted below. The check uses the password,
    // user and peer address that ticket_for is given at login.
    if (user == nullptr || !ticket_matches(Config->server_pw.c_str(), user, CurrentPeerIP, ticket))
        return refuse(sock, 1, "Your ticket is invalid");
    Gticket.set(strformat("*%s %s ", user, ticket));
    LoginOutcome out;
    out.user = user;
    return out;
}

constexpr const char* kNoSuchUser = "Your username is incorrect, try again";
constexpr const char* kNoAccess = "Sorry, no access to this item";

constexpr size_t kLoginNameMax = 64;

// A user name travels back in every selector ("*user ticket "): it may hold no blank and no
// control character, and is short enough to leave room for the selector in a request line.
bool fits_ticket_prefix(const char* user) {
    if (user == nullptr || user[0] == '\0' || std::strlen(user) > kLoginNameMax) return false;
    for (const char* p = user; *p != '\0'; p++) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and be
        // refused as control characters.
        unsigned char c = static_cast<unsigned char>(*p);
        if (c <= ' ' || c == 0x7f) return false;
    }
    return true;
}

LoginOutcome refuse_login(int sock, const char* user, const char* message) {
    LOGGopher(sock, "Login of %s refused: %s", user != nullptr ? user : "", message);
    return refuse(sock, 1, message);
}

// A login names the item it is for; an item that nothing protects has no method to check the
// answers with, and is refused like an unknown user (it must never hand out a ticket).
LoginOutcome check_login(RequestCmd& cmd, int sock) {
    // Copied before set_selector, since the target may lie inside the selector being replaced. The
    // caller has already made sure that there is a target.
    std::string selector = login_target(cmd.selector());
    cmd.set_selector(selector.c_str());
    const char* user = cmd.ask_line(0);
    const char* password = cmd.ask_line(1);
    const char* method = GDCprotection(*Config, cmd.selector()).method;
    if (method == nullptr || !fits_ticket_prefix(user))
        return refuse_login(sock, user, kNoSuchUser);
    int result = GDCvalidate(*Config, method, user, password, CurrentPeerLookup(), CurrentPeerIP);
    if (result == AUTHRES_BADPW)
        return refuse_login(sock, user, "Your password is incorrect, try again");
    if (result == AUTHRES_SYSERR) return refuse_login(sock, user, kSystemFailure);
    // Any other result is refused too, so a code added to GDCvalidate does not let a user in by
    // default.
    if (result != AUTHRES_OK) return refuse_login(sock, user, kNoSuchUser);
    std::optional<std::string> ticket = ticket_for(Config->server_pw.c_str(), user, CurrentPeerIP);
    if (!ticket) {
        // The log gets the real reason, while the client sees only the general failure text.
        LOGGopher(sock, "Login of %s refused: no ServerPW to make its ticket with", user);
        return refuse(sock, 1, kSystemFailure);
    }
    LoginOutcome out;
    out.user = user;
    CurrentUser.set(user);
    Gticket.set(strformat("*%s %s ", user, ticket->c_str()));
    // The answers were the user name and password; once cleared, they cannot reach the item as its
    // own input.
    cmd.ask_data.init();
    return out;
}

}  // namespace

LoginOutcome check_tickets_and_logins(RequestCmd& cmd, int sock) {
    const char* sel = cmd.selector() != nullptr ? cmd.selector() : "";
    if (cmd.ticket.has_value()) {
        Config->caching = 0;
        return check_ticket(cmd, sock);
    }
    if (login_target(sel) != nullptr) {
        Config->caching = 0;
        const char* command = cmd.command();
        // A Gopher+ attribute request is not a login attempt: it goes on with no user set, and the
        // selector keeps its prefix.
        if (command != nullptr && command[0] == '!') return {};
        return check_login(cmd, sock);
    }
    if (GDCprotection(*Config, sel).is_protected) return refuse(sock, 2, kNoAccess);
    return {};
}

bool refuse_protected(const LoginOutcome& login, const char* selector, int sock) {
    // Only a verified ticket or login sets user, so a request let through without one is tested
    // here again.
    if (login.user || !GDCprotection(*Config, selector).is_protected) return false;
    GplusError(sock, 2, kNoAccess, nullptr);
    return true;
}
