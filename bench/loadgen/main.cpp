// loadgen: keeps C connections to a Gopher server on the loopback busy and reports
// requests/s, latency percentiles, bytes/s and every class of error. Each reply is checked
// against the expected byte count and/or the final ".\r\n".
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "options.h"
#include "stats.h"
#include "worker.h"

namespace {

int usable_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

}  // namespace

int main(int argc, char** argv) {
    LoadOptions opts;
    if (!parse_load_options(argc, argv, opts)) return 2;
    signal(SIGPIPE, SIG_IGN);

    int threads = opts.threads > 0 ? opts.threads : usable_cpus();
    threads = std::min(threads, opts.concurrency);

    Clock::time_point start = Clock::now();
    LoadPlan plan(opts, start);
    std::vector<ThreadStats> stats(static_cast<size_t>(threads));
    std::vector<Clock::time_point> last_done(static_cast<size_t>(threads), start);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        int share = opts.concurrency / threads + (t < opts.concurrency % threads ? 1 : 0);
        pool.emplace_back(run_worker, std::ref(plan), share, std::ref(stats[t]),
                          std::ref(last_done[t]));
    }
    for (std::thread& t : pool) t.join();

    Clock::time_point end = *std::max_element(last_done.begin(), last_done.end());
    long started = opts.requests - std::max(0L, plan.budget.load());
    Summary s = summarize(stats, started, std::chrono::duration<double>(end - start).count());
    std::fputs((opts.json ? summary_json(s) : summary_text(s)).c_str(), stdout);
    return s.ok > 0 ? 0 : 1;
}
