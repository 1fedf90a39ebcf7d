// One load-generator thread: its share of the connections, driven by epoll.
#pragma once

#include <atomic>
#include <chrono>

#include "options.h"
#include "stats.h"

using Clock = std::chrono::steady_clock;

// What all threads share: the options, the request budget and the time limit.
struct LoadPlan {
    const LoadOptions& opts;
    Clock::time_point deadline;  // no request starts after it
    std::atomic<long> budget;    // requests still to start

    LoadPlan(const LoadOptions& o, Clock::time_point start)
        : opts(o),
          deadline(start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(o.seconds))),
          budget(o.requests) {}

    // Takes one request from the budget; false once it is spent or the time is up.
    bool claim();
};

// Runs `connections` connections until the plan is spent and all replies are in. last_done
// is the time of the thread's last finished request.
void run_worker(LoadPlan& plan, int connections, ThreadStats& stats, Clock::time_point& last_done);
