#include "publish/ask_answers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/debug.h"
#include "io/globals.h"
#include "io/netio.h"

UniqueFd ASKfd;

namespace {

constexpr size_t kAnswerPiece = 64 * 1024;

std::string temporary_directory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && dir[0] == '/') return dir;
    return "/tmp";
}

bool write_out(int fd, std::string& text) {
    bool ok = text.empty() || writen(fd, text.data(), static_cast<int>(text.size())) ==
                                  static_cast<int>(text.size());
    text.clear();
    return ok;
}

// Written in pieces of about kAnswerPiece bytes: a second copy of the whole data would double
// what the answers cost the process.
bool write_answers(int fd, const RequestCmd& cmd) {
    std::string text;
    for (int i = 0; i < cmd.ask_data.count(); i++) {
        text += cmd.ask_line(i) != nullptr ? cmd.ask_line(i) : "";
        text += '\n';
        if (text.size() >= kAnswerPiece && !write_out(fd, text)) return false;
    }
    return write_out(fd, text) && lseek(fd, 0, SEEK_SET) == 0;
}

}  // namespace

int ASKsaveAnswers(const RequestCmd& cmd) {
    std::string name = temporary_directory() + "/gdataXXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    UniqueFd fd(mkostemp(buf.data(), O_CLOEXEC));
    if (!fd) return -1;
    // The name goes at once: only this process (and the script it hands the descriptor to)
    // can read the answers, and nothing is left behind whatever way the request ends.
    unlink(buf.data());
    if (!write_answers(fd.get(), cmd)) return -1;
    if (DEBUG) Debugf("Ask data is in %s\n", buf.data());
    ASKfd = std::move(fd);
    ASKfile.set(buf.data());
    return 0;
}

void ASKrelease() {
    ASKfd.reset();
}
