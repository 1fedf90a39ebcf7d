// What one load-generator thread counts, and the summary of all threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ErrorCounts {
    long connect = 0;      // the connection could not be made
    long io = 0;           // a send or receive failed (reset, refused mid-way)
    long timeout = 0;      // the request took longer than its limit
    long short_reply = 0;  // fewer bytes than expected, or no ".\r\n" at the end
    long long_reply = 0;   // more bytes than expected

    long total() const { return connect + io + timeout + short_reply + long_reply; }
    void add(const ErrorCounts& o);
};

struct ThreadStats {
    std::vector<uint32_t> latency_us;  // one per valid reply
    long long bytes = 0;               // bytes received in every reply, valid or not
    ErrorCounts errors;
};

struct Summary {
    long started = 0;
    long ok = 0;
    double seconds = 0;  // first connect to last completion
    long long bytes = 0;
    double p50_ms = 0, p90_ms = 0, p99_ms = 0, max_ms = 0;
    ErrorCounts errors;
};

// Merges the threads' counts; latencies are sorted in place.
Summary summarize(std::vector<ThreadStats>& threads, long started, double seconds);

std::string summary_text(const Summary& s);
std::string summary_json(const Summary& s);
