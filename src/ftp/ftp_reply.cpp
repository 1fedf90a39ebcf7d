/*
 * Turns FTP reply lines into codes, end-of-reply decisions and server kinds, and turns addresses
 * and paths into command text. Nothing here touches a connection or keeps state between calls. The
 * session code passes a reply's first line with each line read to FTPendsReply, and splits a path
 * with FTPsplitWalk before FTPwalkComponent shapes the pieces.
 */
#include "ftp/ftp_reply.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstring>

#include "ftp/ftp_session.h"
#include "io/strformat.h"
#include "io/text.h"

namespace {

constexpr int kReplyCodeMax = 999999;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool three_digits(const char* s) {
    // A NUL is no digit, so the test stops at the end of a short line.
    return is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]);
}

struct Mark {
    const char* text;
    int kind;
};

// Searched in this order, without regard to case; the first found decides.
constexpr Mark kBannerMarks[] = {
    {"NetWare", FTPKIND_NOVELL},
    {"SunOS", FTPKIND_UNIX},
    {"ultrix", FTPKIND_UNIX},
    {"MultiNet FTP", FTPKIND_VMS},
    {"Windows NT FTP", FTPKIND_WINNT},
    {"Macintosh FTP daemon", FTPKIND_MACOS},
    {"unix", FTPKIND_UNIX},
    {"Version 4.129", FTPKIND_UNIX},
    {"DG/UX", FTPKIND_UNIX_PLAIN},
    {"Version 4.105", FTPKIND_V4105},
    {"OS/2", FTPKIND_OS2},
};

// Compared at the start of the SYST text, in this order.
constexpr Mark kSystMarks[] = {
    {"MTS", FTPKIND_VMS},
    {"VMS", FTPKIND_VMS},
    {"UNIX Type: L8", FTPKIND_UNIX_PLAIN},
    {"UNIX", FTPKIND_UNIX},
    {"Plan 9", FTPKIND_UNIX},
    {"MACOS", FTPKIND_MACOS},
    {"MAC O", FTPKIND_MACOS},
    {"AIX-PS/2", FTPKIND_UNIX_PLAIN},
    {"VM", FTPKIND_VM},
};

bool high_bit(char c) {
    return (static_cast<unsigned char>(c) & 0x80) != 0;
}

}  // namespace

int FTPreplyCode(const char* line) {
    const char* p = skip_whitespace(line);
    int code = 0;
    for (; is_digit(*p); ++p) {
        code = code * 10 + (*p - '0');
        // Clamping at each digit keeps the next multiplication far below int overflow, however
        // long the number is.
        if (code > kReplyCodeMax) code = kReplyCodeMax;
    }
    return code;
}

bool FTPisContinuation(const char* line) {
    if (line[0] == '\0') return true;
    if (three_digits(line) && line[3] == '-') return true;
    return std::isspace(static_cast<unsigned char>(line[0])) != 0;
}

bool FTPendsReply(const char* first, const char* line) {
    // After "230-Hi", both "230-more" and " 230 x" continue the reply and "230 Done" ends it.
    // Equal first three characters also guarantee that line[3] can be read.
    if (three_digits(first) && first[3] == '-')
        return std::strncmp(first, line, 3) == 0 && (line[3] == ' ' || line[3] == '\0');
    return !FTPisContinuation(line);
}

int FTPkindFromBanner(const char* line) {
    for (const Mark& m : kBannerMarks)
        if (menud::strcasestr(line, m.text) != nullptr) return m.kind;
    return FTPKIND_NONE;
}

int FTPkindFromSyst(const char* line) {
    if (std::strlen(line) < 4) return FTPKIND_NONE;
    const char* text = line + 4;
    // Prefixes overlap, so the longer one must come first: "215 UNIX Type: L8" would otherwise
    // stop at "UNIX", and "VMS" at "VM".
    for (const Mark& m : kSystMarks)
        if (begins_with(text, m.text)) return m.kind;
    return FTPKIND_NONE;
}

std::string FTPportCommand(const struct sockaddr_in& addr) {
    // The address is in network order, so its bytes in memory already follow the dotted order.
    // Port 5001 is sent as 19,137 (19 * 256 + 137).
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&addr.sin_addr.s_addr);
    unsigned port = ntohs(addr.sin_port);
    return strformat("PORT %d,%d,%d,%d,%d,%d", a[0], a[1], a[2], a[3], port >> 8, port & 0xff);
}

std::string FTPwalkComponent(std::string_view component) {
    std::string c(component.substr(0, kFTPcomponentMax));
    bool wild = false;
    for (char ch : c) wild = wild || ch == '?' || ch == '*' || high_bit(ch);
    // Quotes and wildcards are never combined: "my file" is quoted, but "my file*" becomes
    // "my?file*".
    if (wild) {
        for (char& ch : c)
            if (high_bit(ch) || ch == ' ') ch = '?';
        return c;
    }
    if (c.find(' ') != std::string::npos) return "\"" + c + "\"";
    return c;
}

FtpWalk FTPsplitWalk(std::string_view path) {
    FtpWalk walk;
    if (!path.empty() && path[0] == '/') path.remove_prefix(1);
    // "/pub/gnu/" gives the directories "pub" and "gnu" and an empty last; a doubled slash leaves
    // an empty directory entry.
    for (size_t slash; (slash = path.find('/')) != std::string_view::npos;) {
        walk.dirs.emplace_back(path.substr(0, slash));
        path.remove_prefix(slash + 1);
    }
    walk.last = path;
    return walk;
}

std::string FTPwholePath(std::string& path) {
    // This changes the caller's string too, while the quotes go only into the returned copy.
    for (char& ch : path)
        if (high_bit(ch)) ch = '?';
    if (path.find(' ') != std::string::npos) return "\"" + path + "\"";
    return path;
}

bool FTPsafeArgument(std::string_view text) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string FTPmessageText(std::string_view text) {
    std::string s(text);
    // The line end must go first, or the loop would turn it into trailing spaces.
    ZapCRLF(s);
    for (char& c : s)
        if (c == '\t' || c == '\r' || c == '\n' || c == '\0') c = ' ';
    return s;
}
