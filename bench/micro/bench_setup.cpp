/*
 * Prepares the process and the data that the benchmarks work on. bench_menu applies the settings
 * itself before it builds anything, and a benchmark that builds no menu calls
 * bench_server_settings directly. The settings live in globals such as Config and are written by
 * the first call only.
 */
#include "bench_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <vector>

#include "config/server_config.h"
#include "io/globals.h"

void bench_server_settings() {
    static bool done = false;
    if (done) return;
    done = true;
    dochroot = 0;
    DEBUG = 0;
    GopherPort = 7070;
    Zehostname = "127.0.0.1";
    Config = GDCnew();
    // The configuration users run: its ignore patterns are tried on every file name.
    GDCfromFile(*Config, MENUD_BENCH_DIR "/../examples/menud.conf");
    // Set after the file is read, so that a caching line there cannot win.
    Config->caching = 0;  // every scan reads the directory, never a cache
}

std::unique_ptr<GopherMenu> bench_menu(int n) {
    bench_server_settings();
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937 rng(12345);
    std::shuffle(order.begin(), order.end(), rng);

    std::unique_ptr<GopherMenu> gd = GDnew(n);
    const std::string admin = GSadminText("Gopher Administrator", "gopher@localhost");
    const std::string date = GSmodDateText(1700000000);
    GopherItem gs;
    // Each k occurs once, so titles are unique: k = 42 gives file000042.txt with 142 as the view's
    // last argument.
    for (int k : order) {
        char name[64];
        std::snprintf(name, sizeof name, "file%06d.txt", k);
        gs.init();
        gs.type = '0';
        gs.title.set(name);
        gs.path.set((std::string("0/big/") + name).c_str());
        gs.host.set("127.0.0.1");
        gs.port = 7070;
        gs.plus = 1;
        GSsetAdmin(gs, admin.c_str());
        GSsetModDate(gs, date.c_str());
        GSaddView(gs, "text/plain", "En_US", 100 + k);
        GDaddGS(*gd, gs);
    }
    return gd;
}

int bench_sink() {
    // A failed open is kept as well: every later call then returns -1.
    static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    return fd;
}
