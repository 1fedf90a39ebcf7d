// The load generator's command line.
#pragma once

#include <netinet/in.h>

#include <string>

struct LoadOptions {
    in_addr host{};  // always an address of the loopback range
    int port = 0;
    std::string request;      // the request line sent on every connection, CR LF included
    int concurrency = 1;      // connections kept busy at once
    long requests = 1000;     // stop after this many requests were started
    double seconds = 10;      // or after this long (requests in flight still finish)
    double timeout = 10;      // one request's limit, connect to close
    int threads = 0;          // 0: one per CPU we may run on, at most one per connection
    long expect_bytes = -1;   // a valid reply has exactly this many bytes (-1: any)
    bool expect_end = false;  // a valid reply ends with ".\r\n"
    bool json = false;        // one JSON object instead of the text summary
};

// Parses argv; on a mistake prints it and the usage to standard error and returns false.
bool parse_load_options(int argc, char** argv, LoadOptions& out);
