// Connections from a load balancer named by ProxyFrom begin with a PROXY protocol header; the
// client address it carries replaces the balancer's for the whole request.
#pragma once

#include "server/connection_limits.h"

// Whether the peer is one ProxyFrom names (by its address alone, as the listener sees it).
bool proxy_peer(const ClientAddress& who);

// For a peer ProxyFrom names (CurrentPeerName and CurrentPeerIP are the peer's): reads its
// header under the client deadline and takes on the client it names. false (logged) when the
// header is missing or malformed: the connection is to be ended. Always true without
// ProxyFrom or for any other peer, whose bytes are left alone.
[[nodiscard]] bool proxy_front(int sock);
