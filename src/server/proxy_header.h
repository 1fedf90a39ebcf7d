// The PROXY protocol header a load balancer puts before a client's bytes, version 1 (a text
// line of at most 107 bytes) or 2 (a 16-byte binary header and what its length names). The
// reader takes exactly the header's bytes from the source, never more, so that what follows
// (a request line or a TLS handshake) is left for the next reader.
#pragma once

#include <sys/socket.h>

#include "io/byte_source.h"

constexpr int kProxyV1Max = 107;  // a version 1 line, CR LF included

struct ProxyHeader {
    bool valid = false;                   // a whole, well-formed header was read
    bool has_source = false;              // it names the client (else: the balancer's own, as
                                          // a LOCAL command or UNKNOWN says)
    struct sockaddr_storage source = {};  // the client's address and port
};

ProxyHeader read_proxy_header(ByteSource& src);
