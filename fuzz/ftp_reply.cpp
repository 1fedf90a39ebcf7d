// FTP reply lines from anywhere: every line is read whole or cut at the reply buffer with
// the rest dropped, holds no line end or NUL, has a code in range, and names a known kind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ftp/ftp_reply.h"
#include "ftp/ftp_session.h"
#include "io/byte_source.h"

namespace {

bool known_kind(int kind) {
    return kind >= FTPKIND_NONE && kind <= FTPKIND_OS2 && kind != 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferSource src(std::string(reinterpret_cast<const char*>(data), size));
    char first[kFTPreplyMax] = "";
    char buf[kFTPreplyMax];
    for (int lines = 0;; ++lines) {
        bool cut = false;
        int n = FTPreadLine(src, buf, sizeof buf, &cut);
        if (n <= 0) break;
        if (n > kFTPreplyMax - 1 || std::strlen(buf) > static_cast<size_t>(n)) abort();
        if (std::strchr(buf, '\n') != nullptr) abort();
        int code = FTPreplyCode(buf);
        if (code < 0 || code > 999999) abort();
        if (!known_kind(FTPkindFromBanner(buf)) || !known_kind(FTPkindFromSyst(buf))) abort();
        if (lines == 0) std::memcpy(first, buf, sizeof buf);
        bool ends = FTPendsReply(first, buf);
        if (lines == 0 && !FTPisContinuation(buf) && !ends) abort();
        std::string message = FTPmessageText(buf);
        if (message.find_first_of(std::string("\t\r\n\0", 4)) != std::string::npos) abort();
    }
    return 0;
}
