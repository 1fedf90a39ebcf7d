/*
 * Tests the tickets that bind a user name to a client address under a server key. A ticket
 * computed independently with the openssl command serves as the reference: ticket_for must produce
 * it, and ticket_matches must accept it only with the same key, user and address. Without a key,
 * no ticket is made or accepted.
 */
#include "config/tickets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// printf 'bob\0127.0.0.1' | openssl dgst -sha256 -hmac 'server secret'
const std::string kBobTicket = "046A1E5C661E245DD4ED178F3BBDDF5F8560CACCBAD9B21AC8478796AE6599E4";

TEST(Tickets, ATicketIsTheHmacOfUserNulAddressInUpperCaseHex) {
    EXPECT_EQ(ticket_for("server secret", "bob", "127.0.0.1"), kBobTicket);
    // The NUL keeps "bob1" at "27.0.0.1" from sharing bob's ticket.
    EXPECT_NE(ticket_for("server secret", "bob1", "27.0.0.1"), kBobTicket);
}

TEST(Tickets, OnlyTheGenuineTicketInEitherCaseMatches) {
    EXPECT_TRUE(ticket_matches("server secret", "bob", "127.0.0.1", kBobTicket.c_str()));
    std::string lower = kBobTicket;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(ticket_matches("server secret", "bob", "127.0.0.1", lower.c_str()));
    std::string changed = kBobTicket;
    // The last digit is 4, so this changes a single digit. The list below adds a ticket one digit
    // short, one too long, one with a letter outside hexadecimal, and none at all.
    changed[63] = '5';
    for (const std::string& t : {changed, kBobTicket.substr(0, 63), kBobTicket + "0",
                                 kBobTicket.substr(0, 62) + "G4", std::string()})
        EXPECT_FALSE(ticket_matches("server secret", "bob", "127.0.0.1", t.c_str())) << t;
    EXPECT_FALSE(ticket_matches("server secret", "bob", "127.0.0.2", kBobTicket.c_str()));
    EXPECT_FALSE(ticket_matches("server secret", "Bob", "127.0.0.1", kBobTicket.c_str()));
    EXPECT_FALSE(ticket_matches("other secret", "bob", "127.0.0.1", kBobTicket.c_str()));
    EXPECT_FALSE(ticket_matches("server secret", "bob", "127.0.0.1", nullptr));
}

TEST(Tickets, WithoutAKeyNoneIsMadeAndNoneMatches) {
    // The cast gives both list elements the same type, which the deduced initializer list
    // requires.
    for (const char* key : {"", static_cast<const char*>(nullptr)}) {
        EXPECT_FALSE(ticket_for(key, "bob", "127.0.0.1").has_value());
        EXPECT_FALSE(ticket_matches(key, "bob", "127.0.0.1", kBobTicket.c_str()));
    }
}

}  // namespace
