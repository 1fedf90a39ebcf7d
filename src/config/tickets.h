// Tickets: what an authenticated client carries from one request to the next ("*user ticket "
// in front of every selector). A ticket is the HMAC-SHA-256 of the user name and the client's
// dotted address, joined with a NUL byte, keyed with the server's secret (SERVERPW), written
// as 64 upper-case hexadecimal digits. Only this server can make one; it is good for that user
// at that address until the secret changes.
#pragma once

#include <optional>
#include <string>

constexpr int kTicketDigits = 64;

// The ticket for user at the client address ip; none without a key (an absent or empty
// SERVERPW) or without a user name.
[[nodiscard]] std::optional<std::string> ticket_for(const char* key, const char* user,
                                                    const char* ip);
// Whether ticket is genuine for user at ip: exactly 64 hexadecimal digits of either case,
// compared in constant time with the ticket this server would make. Never without a key.
[[nodiscard]] bool ticket_matches(const char* key, const char* user, const char* ip,
                                  const char* ticket);
