// The dispatch table: which code answers a request, chosen by the selector's beginning.
#pragma once

#include <string>

#include "io/request_cmd.h"

// What the dispatcher is given: the request, the selector to serve, the view (or nullptr)
// and the attribute filter of a "$" command (or nullptr).
struct DispatchRequest {
    RequestCmd& cmd;
    int sock;
    std::string selector;
    const char* view;
    char* filter;
};

// Answers the request with the row whose selector beginning matches; checks the host's right
// first where the row has one, and logs the row's line after the reply.
void dispatch_request(DispatchRequest& req);
