// Path cleaning: after dedot2 no "." or ".." component is left, and a client path, anchored
// and fixed without chroot, never lies outside the data directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "io/dedot.h"
#include "io/globals.h"
#include "io/openers.h"

namespace {

constexpr const char* kData = "/srv/data";

bool has_dot_component(const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    input.resize(std::strlen(input.c_str()));  // a path ends at its first NUL

    std::string buf = input;
    dedot2(buf.c_str(), buf.data());
    std::string cleaned(buf.c_str());
    check(cleaned.size() <= input.size());
    check(!has_dot_component(cleaned));

    dochroot = 0;
    std::snprintf(Data_Dir, sizeof Data_Dir, "%s", kData);
    std::string anchored = anchor_client_path(input.c_str());
    check(anchored[0] == '/');
    std::string fixed;
    if (fixfile_checked(anchored.c_str(), fixed)) {
        std::string root(kData);
        check(fixed == root || fixed.compare(0, root.size() + 1, root + "/") == 0);
        check(!has_dot_component(fixed));
        check(fixed.size() < static_cast<size_t>(kFixfileMax));
    } else {
        check(std::strlen(kData) + anchored.size() >= static_cast<size_t>(kFixfileMax));
    }
    return 0;
}
