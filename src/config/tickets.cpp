#include "config/tickets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool present(const char* s) {
    return s != nullptr && s[0] != '\0';
}

// The MAC in upper-case hexadecimal; none when it cannot be computed.
std::optional<std::string> mac_hex(const char* key, const char* user, const char* ip) {
    // The NUL between the two makes the encoding unambiguous: no other pair of texts gives
    // the same bytes.
    std::string data = std::string(user) + '\0' + (ip != nullptr ? ip : "");
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (HMAC(EVP_sha256(), key, static_cast<int>(std::strlen(key)),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
             &len) == nullptr)
        return std::nullopt;
    std::string hex;
    for (unsigned int i = 0; i < len; i++) {
        hex += kHexDigits[mac[i] >> 4];
        hex += kHexDigits[mac[i] & 0x0f];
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
    return genuine && CRYPTO_memcmp(genuine->data(), presented.data(), kTicketDigits) == 0;
}
