// Menu writing and sorting: a menu of 1 000 documents as plain menu lines and as a Gopher+
// attribute listing (to /dev/null, so the figure is the server's own work plus the write
// calls), and GDsort of the same menu in shuffled order.
#include <benchmark/benchmark.h>

#include <optional>

#include "bench_setup.h"
#include "object/gopher_menu.h"

namespace {

constexpr int kMenuItems = 1000;

void BM_GDtoNet_Plain(benchmark::State& state) {
    std::unique_ptr<GopherMenu> gd = bench_menu(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int rc = GDtoNet(*gd, bench_sink(), 0, nullptr);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GDplustoNet(benchmark::State& state) {
    std::unique_ptr<GopherMenu> gd = bench_menu(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int rc = GDplustoNet(*gd, bench_sink(), nullptr, nullptr);
        benchmark::DoNotOptimize(rc);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_GDsort(benchmark::State& state) {
    std::unique_ptr<GopherMenu> shuffled = bench_menu(static_cast<int>(state.range(0)));
    std::optional<GopherMenu> gd;
    for (auto _ : state) {
        // Copying the shuffled menu and destroying the last one are not the sort's work.
        state.PauseTiming();
        gd.reset();
        gd.emplace(*shuffled);
        state.ResumeTiming();
        GDsort(*gd);
        benchmark::DoNotOptimize(gd->count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_GDtoNet_Plain)->Arg(kMenuItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GDplustoNet)->Arg(kMenuItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GDsort)->Arg(kMenuItems)->Unit(benchmark::kMicrosecond);
