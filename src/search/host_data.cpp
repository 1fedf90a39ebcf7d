#include "search/host_data.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "io/globals.h"
#include "io/openers.h"
#include "io/text.h"

namespace {

// One line of at most max - 1 characters (a longer line is cut there, and the rest is read
// as the next line). False at the end of the file.
bool read_line(FILE* f, char* buf, int max) {
    return std::fgets(buf, max, f) != nullptr;
}

std::string in_dir(const char* dir, const std::string& file) {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    return path + file;
}

}  // namespace

int Read_hostdata(const char* dir, HostData& hd, const char* name) {
    // Programs of the index (egrep, a search script) run in its directory.
    if (rchdir(dir) != 0)
        (void)chdir_data_root();  // entered at start-up: fails only if the root is gone
    FilePtr f;
    if (name != nullptr) f = rfopen(in_dir(dir, std::string(name) + ".hostdata").c_str(), "r");
    if (!f) f = rfopen(in_dir(dir, "hostdata").c_str(), "r");
    if (!f) {
        hd.host = Zehostname;
        hd.port = GopherPort;
        hd.datadir = Data_Dir;
        return 0;
    }
    char host[kHostDataHostMax];
    char port[kHostDataHostMax];
    char datadir[kHostDataDirMax];
    if (!read_line(f.get(), host, sizeof host) || !read_line(f.get(), port, sizeof port) ||
        !read_line(f.get(), datadir, sizeof datadir))
        return -1;
    ZapCRLF(host);
    ZapCRLF(datadir);
    hd.port = std::atoi(port);
    if (hd.port == 0) return -1;
    hd.host = host;
    hd.datadir = datadir;
    return 0;
}
