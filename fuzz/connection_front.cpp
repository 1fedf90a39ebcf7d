// The first-byte dispatch of a connection over arbitrary bytes: TLS exactly when the first
// byte opens a handshake record, plain text for everything else (the empty input included),
// whatever follows.
#include <cstdint>
#include <cstdlib>

#include "server/tls_front.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FrontKind kind = front_kind(data, size);
    bool tls = size > 0 && data[0] == 0x16;
    if ((kind == FrontKind::kTls) != tls) std::abort();
    if (size > 0 && front_kind(data, 1) != kind) std::abort();
    return 0;
}
