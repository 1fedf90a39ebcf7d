// Text documents: whatever a stored file holds, the reply is its lines, each ended by one
// CR LF (however long), a lone "." doubled unless a program runs, then the final "." line —
// checked against a plain model of those rules.
//
// Input: one flag byte (1: a program's output, which keeps a lone "."), then the file.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/server_config.h"
#include "fuzz_check.h"
#include "io/globals.h"
#include "publish/document.h"

namespace {

std::string model(const std::string& file, bool program) {
    std::string out;
    size_t start = 0;
    while (start < file.size()) {
        size_t lf = file.find('\n', start);
        bool ended = lf != std::string::npos;
        std::string line = file.substr(start, ended ? lf - start : std::string::npos);
        start = ended ? lf + 1 : file.size();
        // The line feed and one more CR, or up to two CRs where the file ends.
        for (int i = ended ? 1 : 0; i < 2 && !line.empty() && line.back() == '\r'; i++)
            line.pop_back();
        if (line == "." && !program) line = "..";
        out += line + "\r\n";
    }
    return out + ".\r\n";
}

const std::string& data_dir() {
    static std::string dir = [] {
        char templ[] = "/tmp/menud-fuzz-XXXXXX";
        check(mkdtemp(templ) != nullptr);
        return std::string(templ);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 20) return 0;
    static int out = memfd_create("document", 0);
    static bool ready = [] {
        Config = GDCnew();
        dochroot = 0;
        std::snprintf(Data_Dir, sizeof Data_Dir, "%s", data_dir().c_str());
        std::atexit([] {
            std::remove((data_dir() + "/doc").c_str());
            rmdir(data_dir().c_str());
        });
        return true;
    }();
    check(ready);
    bool program = (data[0] & 1) != 0;
    std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    FILE* f = std::fopen((data_dir() + "/doc").c_str(), "wb");
    check(f != nullptr);
    check(std::fwrite(file.data(), 1, file.size(), f) == file.size());
    std::fclose(f);
    // A plain file: nothing in it may make it a script.
    chmod((data_dir() + "/doc").c_str(), 0644);

    EXECflag = program ? 1 : 0;
    check(ftruncate(out, 0) == 0);
    check(lseek(out, 0, SEEK_SET) == 0);
    printfile(out, "/doc", 0, -1, 0);
    off_t len = lseek(out, 0, SEEK_END);
    std::string reply(static_cast<size_t>(len), '\0');
    check(pread(out, reply.data(), reply.size(), 0) == len);
    check(reply == model(file, program));
    return 0;
}
