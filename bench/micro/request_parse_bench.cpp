// Request parsing: one request line (and its data block) from a buffer into a RequestCmd.
#include <benchmark/benchmark.h>

#include <string>

#include "io/byte_source.h"
#include "io/request_cmd.h"

namespace {

// Times the parse of one request held in memory. Each pass needs a new BufferSource because
// parsing consumes it, while cmd is reused after init. The result code is not checked, so a
// request that the parser refuses is still timed.
void parse_loop(benchmark::State& state, const std::string& request) {
    RequestCmd cmd;
    for (auto _ : state) {
        BufferSource src(request);
        cmd.init();
        int rc = CMDfromSource(cmd, src);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(cmd.selector());
    }
    // The plain request is 21 bytes with its CR LF, so 1000 passes count as 21000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}

void BM_CMDfromSource_Plain(benchmark::State& state) {
    parse_loop(state, "1/docs/reports/2024\r\n");
}
void BM_CMDfromSource_GopherPlus(benchmark::State& state) {
    parse_loop(state, "0/docs/reports/2024/summary.txt\t+text/plain En_US\r\n");
}
void BM_CMDfromSource_Search(benchmark::State& state) {
    parse_loop(state, "7/search/index\tgopher and server\r\n");
}
void BM_CMDfromSource_Ticket(benchmark::State& state) {
    parse_loop(state, "*alice 0123456789ABCDEF0123456789ABCDEF 1/private\t$\r\n");
}
// The 1 after the second TAB announces a data block; +-1 opens it and the line with a single dot
// ends it.
void BM_CMDfromSource_AskBlock(benchmark::State& state) {
    parse_loop(state,
               "0/forms/order.ask\t+\t1\r\n+-1\r\nAlice\r\nExample Street 1\r\n"
               "12345 Town\r\n.\r\n");
}
// A bare HTTP request line, with no header lines after it.
void BM_CMDfromSource_Web(benchmark::State& state) {
    parse_loop(state, "GET /1/docs/reports HTTP/1.0\r\n");
}

}  // namespace

BENCHMARK(BM_CMDfromSource_Plain);
BENCHMARK(BM_CMDfromSource_GopherPlus);
BENCHMARK(BM_CMDfromSource_Search);
BENCHMARK(BM_CMDfromSource_Ticket);
BENCHMARK(BM_CMDfromSource_AskBlock);
BENCHMARK(BM_CMDfromSource_Web);
