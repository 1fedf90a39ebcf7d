// The error reply: whatever the message and further lines hold, the reply is a run of whole
// CR LF lines of at most 255 bytes, fields never broken by a TAB, CR or LF from the texts,
// and it ends with the final "." line.
//
// Input: one flag byte (1: Gopher+ form, 2: no message, 4: further lines follow), then the
// message up to the first NUL, then the further lines separated by NUL bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/server_config.h"
#include "fuzz_check.h"
#include "io/globals.h"
#include "object/error_reply.h"

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    size_t end;
    while ((end = s.find(sep, start)) != std::string::npos) {
        parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(s.substr(start));
    return parts;
}

// The reply's lines without their CR LF; every byte belongs to one line.
std::vector<std::string> reply_lines(const std::string& out) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find("\r\n", start);
        check(end != std::string::npos);
        lines.push_back(out.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool has_break(const std::string& s) {
    return s.find_first_of("\t\r\n") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536) return 0;
    static int out = memfd_create("reply", 0);
    if (!Config) {
        Config = GDCnew();
        Config->admin.set("Admin Name");
        Config->admin_email.set("admin@example.org");
    }
    int flags = data[0];
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> parts = split(rest, '\0');
    std::string message = parts.front();
    std::vector<std::string> further(parts.begin() + 1, parts.end());
    bool gplus = (flags & 1) != 0;
    IsGplus = gplus ? 1 : 0;

    check(ftruncate(out, 0) == 0);
    check(lseek(out, 0, SEEK_SET) == 0);
    GplusError(dup(out), 1, (flags & 2) != 0 ? nullptr : message.c_str(),
               (flags & 4) != 0 ? &further : nullptr);
    off_t len = lseek(out, 0, SEEK_END);
    std::string reply(static_cast<size_t>(len), '\0');
    check(pread(out, reply.data(), reply.size(), 0) == len);

    std::vector<std::string> lines = reply_lines(reply);
    check(!lines.empty() && lines.back() == ".");
    lines.pop_back();
    size_t first = 0;
    if (gplus) {
        check(lines.size() >= 3 && lines[0] == "--1");
        check(lines[1].rfind("1 Admin Name <admin@example.org>", 0) == 0);
        check(lines[0].size() + lines[1].size() + lines[2].size() + 6 <= 255);
        first = 2;
    }
    for (size_t i = first; i < lines.size(); i++) {
        const std::string& line = lines[i];
        check(line.size() + 2 <= 255);
        if (gplus) {
            check(!has_break(line));
            if (i == first) check(line[0] == '0');
        } else {
            const std::string tail = "\t\terror.host\t1";
            check(line.size() >= 1 + tail.size() && line[0] == '0');
            check(line.compare(line.size() - tail.size(), tail.size(), tail) == 0);
            check(!has_break(line.substr(0, line.size() - tail.size())));
        }
    }
    if ((flags & 4) != 0) check(lines.size() - first == 1 + further.size());
    return 0;
}
