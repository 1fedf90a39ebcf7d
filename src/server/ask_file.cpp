/*
 * Spools the ASK answers of a request into a nameless temporary file and hands back its
 * descriptor, rewound for reading.
 */
#include "server/ask_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/debug.h"
#include "io/netio.h"

namespace {

std::string temp_dir() {
    const char* dir = getenv("TMPDIR");
    return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}

}  // namespace

UniqueFd ASKwrite(const RequestCmd& cmd) {
    std::string name = temp_dir() + "/gdataXXXXXX";
    std::vector<char> tmpl(name.begin(), name.end());
    tmpl.push_back('\0');
    UniqueFd fd(mkostemp(tmpl.data(), O_CLOEXEC));
    if (!fd) return fd;
    Debugf("Ask data is in %s\n", tmpl.data());
    // With the name gone, the descriptor alone keeps the file: its space is freed when the last
    // copy closes, on the error returns below too.
    unlink(tmpl.data());
    for (int i = 0; i < CMDnumAsk(cmd); i++) {
        const char* line = CMDgetAskline(cmd, i);
        if (writestring(fd.get(), line) != 0 || writestring(fd.get(), "\n") != 0) return UniqueFd();
    }
    if (lseek(fd.get(), 0, SEEK_SET) != 0) return UniqueFd();
    return fd;
}
