// TLS on the Gopher port. With TLSCertificate and TLSKey set, the listener loads both before
// it forks (a chrooted child needs no file); a connection whose first byte is 0x16, a TLS
// handshake record, is then served over TLS, any other in plain text as before.
#pragma once

#include <cstddef>
#include <string>

// What the first bytes of a connection say it speaks.
enum class FrontKind {
    kPlain,  // a Gopher, Gopher+ or HTTP request line
    kTls,    // a TLS ClientHello
};
FrontKind front_kind(const unsigned char* bytes, size_t n);

// Loads the certificate chain and the key (PEM) into the listener's TLS context: TLS 1.2 and
// 1.3 only, session tickets on. "" when done, else what is wrong (a key readable by others is
// refused).
std::string tls_front_load(const char* certificate, const char* key);
// Whether a TLS context is loaded.
bool tls_front_enabled();

// Peeks at the first byte of the connection under the client deadline and, for a ClientHello,
// makes the handshake and attaches the session to sock. false when the handshake failed (it is
// logged; the connection is to be ended).
[[nodiscard]] bool tls_front_accept(int sock);
