#include "config/tickets.h"

#include <cctype>
#include <cstring>

#include "config/constant_time.h"
#include "config/hmac_sha256.h"

namespace {

// The upper-case hexadecimal digit of a nibble (0..15), by arithmetic rather than a table
// look-up: the ticket is a secret. (9 - nibble) >> 8 is all ones from 10 up, and '0' + 10 + 7
// is 'A'.
char hex_digit(unsigned nibble) {
    int n = static_cast<int>(nibble);
    return static_cast<char>('0' + n + (((9 - n) >> 8) & 7));
}

bool present(const char* s) {
    return s != nullptr && s[0] != '\0';
}

// The MAC in upper-case hexadecimal.
std::string mac_hex(const char* key, const char* user, const char* ip) {
    // The NUL between the two makes the encoding unambiguous: no other pair of texts gives
    // the same bytes.
    std::string data = std::string(user) + '\0' + (ip != nullptr ? ip : "");
    Sha256Digest mac = hmac_sha256(key, data);
    std::string hex;
    for (unsigned char byte : mac) {
        hex += hex_digit(byte >> 4);
        hex += hex_digit(byte & 0x0f);
    }
    return hex;
}

}  // namespace

std::optional<std::string> ticket_for(const char* key, const char* user, const char* ip) {
    if (!present(key) || user == nullptr) return std::nullopt;
    return mac_hex(key, user, ip);
}

bool ticket_matches(const char* key, const char* user, const char* ip, const char* ticket) {
    if (ticket == nullptr || std::strlen(ticket) != kTicketDigits) return false;
    std::string presented(ticket);
    for (char& c : presented) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::optional<std::string> genuine = ticket_for(key, user, ip);
    return genuine && equal_in_constant_time(genuine->data(), presented.data(), kTicketDigits);
}
