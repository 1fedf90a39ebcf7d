/*
 * Turns argv into a LoadOptions. Numeric options pass a range-checked converter and are stored as
 * they are met, while host and selector stay plain text until the loop ends and are then checked
 * and converted. A mistake prints the usage and ends parsing with false, at which point the result
 * may already be partly filled.
 */
#include "options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: loadgen -p PORT [-H 127.0.0.1] [-s SELECTOR] [-c CONCURRENCY]\n"
        "               [-n REQUESTS] [-t SECONDS] [-T TIMEOUT] [-j THREADS]\n"
        "               [-b EXPECTED_BYTES] [-e] [--json]\n"
        "  Keeps CONCURRENCY connections busy: connect, send SELECTOR and CR LF, read\n"
        "  until the server closes, repeat; stops after REQUESTS requests (default\n"
        "  1000) or SECONDS seconds (default 10). -b and -e (reply ends with \".\\r\\n\")\n"
        "  validate every reply. Only loopback addresses are accepted.\n");
}

// The whole text must be a number: "12x" leaves end at the x, and an empty string leaves it at the
// start. On overflow strtol returns LONG_MAX or LONG_MIN, which the range check turns away for the
// limits used here. out changes only on success.
bool to_long(const char* s, long lo, long hi, long& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

// Writing the test as !(v > 0) also turns away NaN, which strtod accepts and which would slip past
// a v <= 0 test; infinity fails the upper limit.
bool to_seconds(const char* s, double& out) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || !(v > 0) || v > 86400) return false;
    out = v;
    return true;
}

bool bad(const char* what, const char* value) {
    std::fprintf(stderr, "loadgen: bad %s '%s'\n", what, value);
    usage();
    return false;
}

}  // namespace

bool parse_load_options(int argc, char** argv, LoadOptions& out) {
    static const option longs[] = {{"json", no_argument, nullptr, 'J'},
                                   {"help", no_argument, nullptr, 'h'},
                                   {nullptr, 0, nullptr, 0}};
    std::string host = "127.0.0.1";
    std::string selector;
    long v = 0;
    int c;
    optind = 1;
    while ((c = getopt_long(argc, argv, "H:p:s:c:n:t:T:j:b:eh", longs, nullptr)) != -1) {
        switch (c) {
            case 'H':
                host = optarg;
                break;
            case 'p':
                if (!to_long(optarg, 1, 65535, v)) return bad("port", optarg);
                out.port = static_cast<int>(v);
                break;
            case 's':
                selector = optarg;
                break;
            case 'c':
                if (!to_long(optarg, 1, 10000, v)) return bad("concurrency", optarg);
                out.concurrency = static_cast<int>(v);
                break;
            case 'n':
                if (!to_long(optarg, 1, 1000000000, out.requests)) return bad("count", optarg);
                break;
            case 't':
                if (!to_seconds(optarg, out.seconds)) return bad("time limit", optarg);
                break;
            case 'T':
                if (!to_seconds(optarg, out.timeout)) return bad("timeout", optarg);
                break;
            case 'j':
                if (!to_long(optarg, 1, 1024, v)) return bad("thread count", optarg);
                out.threads = static_cast<int>(v);
                break;
            case 'b':
                if (!to_long(optarg, 0, 1L << 40, out.expect_bytes))
                    return bad("byte count", optarg);
                break;
            case 'e':
                out.expect_end = true;
                break;
            case 'J':
                out.json = true;
                break;
            // -h, --help and the '?' that getopt_long returns for an unknown option or a missing
            // value all end here.
            default:
                usage();
                return false;
        }
    }
    if (optind != argc) return bad("argument", argv[optind]);
    // The converter rejects 0, so 0 here means that -p was not given.
    if (out.port == 0) return bad("port", "(none)");
    if (inet_pton(AF_INET, host.c_str(), &out.host) != 1)
        return bad("host (a dotted IPv4 address)", host.c_str());
    if ((ntohl(out.host.s_addr) >> 24) != 127) return bad("host (not loopback)", host.c_str());
    if (selector.find_first_of("\r\n") != std::string::npos)
        return bad("selector (holds a line end)", selector.c_str());
    out.request = selector + "\r\n";
    return true;
}
