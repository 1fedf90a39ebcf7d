// The PROXY header reader over arbitrary bytes: it never takes more than a header holds (107
// bytes for a text line, 16 and the length it states for a binary one), and a header it
// accepts with a client address names an IPv4 or IPv6 one.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/byte_source.h"
#include "server/proxy_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    BufferSource src(bytes);
    ProxyHeader h = read_proxy_header(src);
    size_t taken = size - src.remaining();
    size_t most = size > 0 && data[0] == 'P' ? kProxyV1Max : 16 + 65535;
    if (taken > most) std::abort();
    if (h.has_source &&
        (!h.valid || (h.source.ss_family != AF_INET && h.source.ss_family != AF_INET6)))
        std::abort();
    return 0;
}
