/*
 * Merges what the threads counted into one Summary and prints it as text or JSON. Latencies from
 * all threads go into a single sorted vector, which yields the valid-reply count, the percentiles
 * and the maximum. Rates are not stored: both printers derive them from the totals and the elapsed
 * seconds.
 */
#include "stats.h"

#include <algorithm>
#include <cstdio>

// A new error class must be added here too, or its count is lost in the merge.
void ErrorCounts::add(const ErrorCounts& o) {
    connect += o.connect;
    io += o.io;
    timeout += o.timeout;
    short_reply += o.short_reply;
    long_reply += o.long_reply;
}

namespace {

// Nearest-rank percentile of sorted values, in milliseconds.
double percentile_ms(const std::vector<uint32_t>& sorted, double pct) {
    if (sorted.empty()) return 0;
    // Adding 0.999999 before truncating rounds up: with 5 samples p50 gives 2.5, then 3.499999, so
    // rank 3; with 10 it gives 5.999999, so rank 5. The clamp keeps rank - 1 a valid index.
    size_t rank = static_cast<size_t>(pct / 100.0 * static_cast<double>(sorted.size()) + 0.999999);
    rank = std::clamp<size_t>(rank, 1, sorted.size());
    return sorted[rank - 1] / 1000.0;
}

// An elapsed time of zero, as when no connection got far enough to finish, gives a rate of 0
// instead of a division by zero.
double per_second(double v, double seconds) {
    return seconds > 0 ? v / seconds : 0;
}

}  // namespace

Summary summarize(std::vector<ThreadStats>& threads, long started, double seconds) {
    Summary s;
    s.started = started;
    s.seconds = seconds;
    std::vector<uint32_t> all;
    for (ThreadStats& t : threads) {
        all.insert(all.end(), t.latency_us.begin(), t.latency_us.end());
        // Bytes of invalid replies count too, so MB/s can cover more replies than req/s, which
        // uses ok.
        s.bytes += t.bytes;
        s.errors.add(t.errors);
    }
    std::sort(all.begin(), all.end());
    s.ok = static_cast<long>(all.size());
    s.p50_ms = percentile_ms(all, 50);
    s.p90_ms = percentile_ms(all, 90);
    s.p99_ms = percentile_ms(all, 99);
    s.max_ms = all.empty() ? 0 : all.back() / 1000.0;
    return s;
}

std::string summary_text(const Summary& s) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "requests %ld, valid %ld, in %.3f s\n"
                  "throughput %.1f req/s, %.1f MB/s\n"
                  "latency ms p50 %.3f p90 %.3f p99 %.3f max %.3f\n"
                  "errors connect %ld io %ld timeout %ld short %ld long %ld\n",
                  s.started, s.ok, s.seconds, per_second(static_cast<double>(s.ok), s.seconds),
                  per_second(static_cast<double>(s.bytes), s.seconds) / 1e6, s.p50_ms, s.p90_ms,
                  s.p99_ms, s.max_ms, s.errors.connect, s.errors.io, s.errors.timeout,
                  s.errors.short_reply, s.errors.long_reply);
    return buf;
}

// Unlike the text form, bytes per second stay unscaled here.
std::string summary_json(const Summary& s) {
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "{\"requests\": %ld, \"ok\": %ld, \"seconds\": %.6f, \"rps\": %.3f, "
                  "\"bytes\": %lld, \"bytes_per_s\": %.1f, \"p50_ms\": %.4f, \"p90_ms\": %.4f, "
                  "\"p99_ms\": %.4f, \"max_ms\": %.4f, \"errors\": {\"connect\": %ld, \"io\": %ld, "
                  "\"timeout\": %ld, \"short\": %ld, \"long\": %ld}}\n",
                  s.started, s.ok, s.seconds, per_second(static_cast<double>(s.ok), s.seconds),
                  s.bytes, per_second(static_cast<double>(s.bytes), s.seconds), s.p50_ms, s.p90_ms,
                  s.p99_ms, s.max_ms, s.errors.connect, s.errors.io, s.errors.timeout,
                  s.errors.short_reply, s.errors.long_reply);
    return buf;
}
