// Mailbox separator lines from anywhere: the check never reads past the text, answers only
// with its documented codes, and agrees with the separator type of the same line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "publish/mail_file.h"
#include "publish/multipart_probe.h"

namespace {

bool documented(int rc) {
    if (rc == 0 || rc == -100 || rc == -1 || rc == -2) return true;
    if (rc <= -200 && rc >= -207) return true;
    for (int k = 0; k < 5; k++)
        if (rc == -10 - 2 * k || rc == -20 - 2 * k) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    int rc = is_mail_from_line(line.c_str());
    if (!documented(rc)) abort();
    if (rc == 0 && std::strncmp(line.c_str(), "From ", 5) != 0) abort();
    // Without a configuration there are no separator patterns.
    if (is_multipartfile(line.c_str()) != (rc == 0 ? -1 : -2)) abort();
    return 0;
}
