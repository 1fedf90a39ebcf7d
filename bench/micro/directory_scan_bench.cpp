// The directory scan: GDfromUFS over directories of 1 000, 10 000 and 100 000 text files
// (typing reads each file's first bytes), caches off. The scan has to grow linearly: the
// 100 000 scan may take at most 11 times the 10 000 scan. Each reports its allocations per
// entry, a figure that noise does not move.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "alloc_count.h"
#include "bench_setup.h"
#include "io/globals.h"
#include "publish/directory_scan.h"

namespace {

// A data tree of directories d1000, d10000, ... made on first use and removed at exit.
class ScanTree {
  public:
    ~ScanTree() {
        for (const auto& [n, dir] : dirs_) {
            for (int i = 0; i < n; i++) unlink((dir + "/" + file_name(i)).c_str());
            rmdir(dir.c_str());
        }
        if (!root_.empty()) rmdir(root_.c_str());
    }

    // The directory of n files, as a path from the data root ("" when it cannot be made).
    std::string directory(int n) {
        if (root_.empty() && !make_root()) return "";
        std::string rel = "/d" + std::to_string(n);
        if (dirs_.count(n) != 0) return rel;
        std::string dir = root_ + rel;
        if (mkdir(dir.c_str(), 0755) != 0) return "";
        dirs_[n] = dir;
        const std::string body = "A document of the benchmark tree.\nIts second line.\n";
        for (int i = 0; i < n; i++) {
            int fd = open((dir + "/" + file_name(i)).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || write(fd, body.data(), body.size()) < 0) return "";
            close(fd);
        }
        // The first read of a file just written updates its access time; a scan is measured
        // on files that have been read before.
        if (!GDfromUFS(rel.c_str(), -1, 0)) return "";
        return rel;
    }

  private:
    static std::string file_name(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc%06d.txt", i);
        return name;
    }
    bool make_root() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/menud-scanbench-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return false;
        root_ = pattern;
        std::snprintf(Data_Dir, sizeof Data_Dir, "%s", root_.c_str());
        return true;
    }

    std::string root_;
    std::map<int, std::string> dirs_;
};

ScanTree& tree() {
    static ScanTree t;
    return t;
}

void scan_loop(benchmark::State& state, int gplus) {
    bench_server_settings();
    const int n = static_cast<int>(state.range(0));
    std::string dir = tree().directory(n);
    if (dir.empty()) {
        state.SkipWithError("cannot make the benchmark directory");
        return;
    }
    int64_t allocations = allocations_made();
    for (auto _ : state) {
        std::unique_ptr<GopherMenu> gd = GDfromUFS(dir.c_str(), -1, gplus);
        if (!gd || gd->count() != n) {
            state.SkipWithError("the scan did not list every file");
            return;
        }
        benchmark::DoNotOptimize(gd->count());
    }
    state.SetItemsProcessed(state.iterations() * n);
    // The menu's own allocations and the scan's scratch, per entry.
    if (allocations >= 0)
        state.counters["allocs_per_entry"] = static_cast<double>(allocations_made() - allocations) /
                                             static_cast<double>(state.iterations() * n);
}

void BM_GDfromUFS(benchmark::State& state) {
    scan_loop(state, 0);
}
void BM_GDfromUFS_GopherPlus(benchmark::State& state) {
    scan_loop(state, 1);
}

}  // namespace

BENCHMARK(BM_GDfromUFS)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GDfromUFS_GopherPlus)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
