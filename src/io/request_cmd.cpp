/*
 * Turns one line of client text into the fields of a RequestCmd, then collects the data block the
 * line may announce. CMDreadLine clears the record and stores the line; CMDparseLine strips the
 * web and ticket prefixes, cuts the text at its tabs in place and hands the data flag to
 * CMDgetXtra, which fills ask_data within the caps. The order is fixed, since parsing works on the
 * stored copy and the block follows the line in the same source. CMDfromNet adds the hook, the
 * deadline and the fatal exit for a connection.
 */
#include "io/request_cmd.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "io/client_deadline.h"
#include "io/debug.h"
#include "io/error.h"
#include "io/globals.h"
#include "io/netio.h"
#include "io/text.h"

namespace {

constexpr int kRequestSeconds = 3600;  // the rest of a request must finish within an hour
constexpr char kWebPrefix[] = "GET /";
constexpr char kWebSuffix[] = " HTTP/1.0";

RequestLineHook g_line_hook = nullptr;

const char* or_null(const char* s) {
    return s != nullptr ? s : "(null)";
}

// Cuts s at the first c: the NUL goes over it and the text after it is returned (nullptr
// when there is no c).
char* cut_at(char* s, char c) {
    char* p = std::strchr(s, c);
    if (p == nullptr) return nullptr;
    *p = '\0';
    return p + 1;
}

bool is_search_selector(const char* sel) {
    return sel[0] == '7' || begins_with(sel, "waissrc:") || begins_with(sel, "mindex:");
}

// Bytes a line read took from the input: the result counts one more than the bytes when the
// line did not end at a line feed.
int line_bytes(const char* buf, int rc) {
    // rc must be above 0. "ab" and a line feed gives rc 3 and 3 bytes; "ab" at the end of the
    // input also gives rc 3, but buf[2] is no line feed, so 2.
    return buf[rc - 1] == '\n' ? rc : rc - 1;
}

// Counts one more element of n bytes against the caps; false (and the overflow noted) when
// it does not fit.
bool take_budget(RequestCmd& cmd, long& used, int n) {
    // Tested before the element is stored, so exactly kAskDataMax bytes and kAskLinesMax elements
    // still fit.
    if (used + n > kAskDataMax || cmd.ask_data.count() >= kAskLinesMax) {
        cmd.ask_overflow = 1;
        return false;
    }
    used += n;
    return true;
}

// "+-1": lines up to a line ".".
void read_ask_lines(RequestCmd& cmd, ByteSource& src) {
    char buf[kRequestBufSize];
    long used = 0;
    for (;;) {
        int rc = src.readline(buf, sizeof buf);
        if (rc <= 0) return;
        // Counted before ZapCRLF, which takes away the line feed that line_bytes looks for.
        int bytes = line_bytes(buf, rc);
        ZapCRLF(buf);
        if (std::strcmp(buf, ".") == 0) return;
        if (!take_budget(cmd, used, bytes)) return;
        CMDpushAskline(cmd, buf);
    }
}

// "+-2" (want < 0: to the end of the input) or "+N" (want bytes), in chunks.
void read_ask_chunks(RequestCmd& cmd, ByteSource& src, long want) {
    char buf[kAskChunkMax];
    long used = 0;
    while (want != 0) {
        int n = kAskChunkMax;
        // For "+1000" the first read asks for 512 bytes and the next for the remaining 488. A
        // negative want is never reduced, so only the end of the input or the caps stop that loop.
        if (want > 0 && want < n) n = static_cast<int>(want);
        int got = src.readbuf(buf, n);
        if (got <= 0) return;
        if (!take_budget(cmd, used, got)) return;
        CMDpushAskBinary(cmd, buf, got);
        if (want > 0) want -= got;
    }
}

// Client text in a trace shows its control characters as \xNN, so that it cannot forge a
// line of its own on standard error; the tabs between the fields of a request stay tabs.
std::string shown(const char* text) {
    std::string_view rest = or_null(text);
    std::string out;
    for (size_t tab = rest.find('\t'); tab != std::string_view::npos; tab = rest.find('\t')) {
        out += printable_text(rest.substr(0, tab)) + '\t';
        rest.remove_prefix(tab + 1);
    }
    return out + printable_text(rest);
}

void debug_fields(const RequestCmd& cmd) {
    // Leaves early so that the escaped copies are built only when tracing is on.
    if (!DEBUG) return;
    Debugf("Command:: ");
    Debugf("selstr %s, ", shown(cmd.selector()).c_str());
    Debugf("command %s, ", shown(cmd.command()).c_str());
    Debugf("search %s, ", shown(cmd.search()).c_str());
    Debugf("user %s, ", shown(cmd.user.value()).c_str());
    Debugf("ticket %s, ", shown(cmd.ticket.value()).c_str());
}

}  // namespace

void RequestCmd::init() {
    raw_line.init();
    is_gplus = 0;
    view.init();
    user.init();
    ticket.init();
    ask_data.init();
    ask_overflow = 0;
    cut_.clear();
    line_len_ = 0;
    selector_ = command_ = search_ = -1;
}

void RequestCmd::set_line(const char* line) {
    raw_line.set(line);
    // The parser cuts this copy while raw_line stays whole; both have the same offsets, which is
    // why the *_pos() results can index raw_line.
    cut_ = raw_line.c_str();
    line_len_ = static_cast<int>(cut_.size());
    selector_ = command_ = search_ = -1;
}

int RequestCmd::store(const char* text) {
    if (text == nullptr) return -1;
    std::string copy(text);  // text may lie inside cut_, which may move as it grows
    // The NUL keeps later texts apart from the line: after a 5-byte line the first stored text
    // starts at offset 6, beyond line_len_, so in_line() reports -1 for it. Fields are offsets,
    // not pointers, so they survive a move of cut_.
    cut_.push_back('\0');
    int off = static_cast<int>(cut_.size());
    cut_ += copy;
    return off;
}

char* CMDnukeHTTP(RequestCmd&, char* line) {
    size_t len = std::strlen(line);
    if (len < 6 || !begins_with(line, kWebPrefix)) return line;
    if (DEBUG) Debugf("HTML item is %s\n", shown(line).c_str());
    size_t suffix = sizeof kWebSuffix - 1;
    // 14 is the prefix (5) plus the suffix (9), so the two cannot overlap: "GET / HTTP/1.0" leaves
    // an empty selector.
    if (len >= 14 && std::strcmp(line + len - suffix, kWebSuffix) == 0) line[len - suffix] = '\0';
    return line + (sizeof kWebPrefix - 1);
}

// "*bob t1 0/x" sets user "bob" and ticket "t1" and returns "0/x". With no space at all the line
// comes back uncut and neither is set.
char* CMDticketfromLine(RequestCmd& cmd, char* line) {
    if (line[0] != '*') return line;
    char* after_user = cut_at(line + 1, ' ');
    if (after_user == nullptr) return line;
    cmd.user.set(line + 1);
    char* rest = cut_at(after_user, ' ');
    // Without a second space the selector is the "*" and the user name.
    if (rest == nullptr) return line;
    cmd.ticket.set(after_user);
    return rest;
}

int CMDreadLine(RequestCmd& cmd, ByteSource& src) {
    // Cleared before the read, so a failed read leaves an empty record and not the previous
    // request.
    cmd.init();
    char buf[kRequestBufSize];
    int rc = src.readline(buf, sizeof buf);
    if (rc <= 0) return kCMDnoLine;
    ZapCRLF(buf);
    if (DEBUG) Debugf("Received: %s\n", shown(buf).c_str());
    cmd.set_line(buf);
    return kCMDok;
}

int CMDparseLine(RequestCmd& cmd, ByteSource& src) {
    // The web suffix is looked for at the end of the whole line, so this must run before NULs go
    // over the tabs.
    char* text = CMDnukeHTTP(cmd, cmd.line_text());
    text = CMDticketfromLine(cmd, text);

    char* field1 = cut_at(text, '\t');
    char* field2 = field1 != nullptr ? cut_at(field1, '\t') : nullptr;
    char* field3 = field2 != nullptr ? cut_at(field2, '\t') : nullptr;

    cmd.point_selector(text);
    // Search words come from the selector or from the first field: "7/idx?cats" TAB "+" and
    // "7/idx" TAB "cats" TAB "+" both give search "cats" and command "+".
    if (is_search_selector(text)) {
        char* question = std::strrchr(text, '?');
        if (question != nullptr) {
            *question = '\0';
            cmd.point_search(question + 1);
            cmd.point_command(field1);
        } else {
            cmd.point_search(field1);
            cmd.point_command(field2);
        }
    } else {
        cmd.point_command(field1);
    }

    const char* dataflag = field3;
    // With search words present field2 may be the command, so only field3 counts as the flag. In
    // "0/form" TAB "+" TAB "1" there are none, and field2 announces the block.
    if (dataflag == nullptr && cmd.search() == nullptr) dataflag = field2;
    int rc = kCMDok;
    // A block that is too large does not stop the parse: is_gplus is still set, and rc reports it
    // at the end.
    if (dataflag != nullptr) rc = CMDgetXtra(cmd, src, leading_number(dataflag));

    const char* command = cmd.command();
    if (command != nullptr && command[0] != '\0') cmd.is_gplus = 1;
    debug_fields(cmd);
    return rc;
}

int CMDfromSource(RequestCmd& cmd, ByteSource& src) {
    if (CMDreadLine(cmd, src) != kCMDok) return kCMDnoLine;
    return CMDparseLine(cmd, src);
}

void CMDsetLineHook(RequestLineHook hook) {
    g_line_hook = hook;
}

int CMDfromNet(RequestCmd& cmd, int fd) {
    FileStream* stream = CheckGfio(fd);
    int rc = stream != nullptr ? CMDreadLine(cmd, *stream) : kCMDnoLine;
    // The hook runs between reading and parsing, so a line it sets again is the one parsed below.
    if (rc == kCMDok && g_line_hook != nullptr && g_line_hook(cmd, *stream, fd) == kCMDanswered)
        return kCMDanswered;
    // Also reached when fd has no stream; err_quit ends the process, so the parse below always has
    // one.
    if (rc != kCMDok) {
        close(fd);
        err_quit("getcommand: readline error");
    }
    rc = CMDparseLine(cmd, *stream);
    set_client_deadline(kRequestSeconds);
    return rc;
}

int CMDgetXtra(RequestCmd& cmd, ByteSource& src, int dataflag) {
    // Negative odd flags count too, as -1 % 2 is -1 in C++.
    if (dataflag % 2 == 0) return kCMDok;
    char header[kRequestBufSize];
    int rc = src.readline(header, sizeof header);
    if (rc <= 0) return kCMDok;  // the block ended before its header
    Debugf("received: %s\n", header);
    ZapCRLF(header);
    if (begins_with(header, "+-1")) {
        read_ask_lines(cmd, src);
    } else {
        // Skips the "+", so "+300" gives 300 and "+-2" gives -2. An empty header has nothing after
        // its NUL to read, hence the test; other values of zero or below read no data.
        int n = header[0] != '\0' ? leading_number(header + 1) : 0;
        if (n == -2)
            read_ask_chunks(cmd, src, -1);
        else if (n > 0)
            read_ask_chunks(cmd, src, n);
    }
    return cmd.ask_overflow ? kCMDtooLarge : kCMDok;
}

int CMDgetXtra(RequestCmd& cmd, int fd, int dataflag) {
    FileStream* stream = CheckGfio(fd);
    if (stream == nullptr) return kCMDok;
    return CMDgetXtra(cmd, *stream, dataflag);
}

void CMDpushAskline(RequestCmd& cmd, const char* text) {
    cmd.ask_data.push(CountedString(text));
}

void CMDpushAskBinary(RequestCmd& cmd, const char* bytes, int n) {
    if (n < 0) n = 0;
    // The chunk buffer has no terminator of its own: strnlen keeps the scan within n bytes, and
    // the string supplies the final NUL for CountedString.
    std::string chunk(bytes, strnlen(bytes, static_cast<size_t>(n)));
    cmd.ask_data.push(CountedString(chunk.c_str()));
}

const char* login_target(const char* sel) {
    return sel != nullptr ? after_prefix(sel, kValidatePrefix) : nullptr;
}

// Apart from the literal "//", the result points into the selector's own text and nothing is
// copied.
const char* CMDgetFile(const RequestCmd& cmd) {
    const char* sel = cmd.selector();
    if (sel == nullptr) return nullptr;
    if (const char* target = login_target(sel)) sel = target;
    switch (sel[0]) {
        case '\0':
            return "//";
        case '0':
        case '1':
        case '7':
        case '9':
        case 'I':
        case 'h':
        case 's':
            return sel + 1;
        case 'R': {
            // The path starts after the second dash, and dashes within it are kept: "R0-99-/a-b"
            // gives "/a-b".
            const char* dash = std::strchr(sel, '-');
            dash = dash != nullptr ? std::strchr(dash + 1, '-') : nullptr;
            return dash != nullptr ? dash + 1 : nullptr;
        }
        case 'e': {
            // The last colon counts, so colons among the arguments do no harm: "exec:a:b:/x" gives
            // "/x".
            const char* colon = std::strrchr(sel, ':');
            return colon != nullptr ? colon + 1 : nullptr;
        }
        case 'm':
            return begins_with(sel, "mindex:") ? sel + 7 : sel + 1;
        case 'w':
            return begins_with(sel, "waissrc:") ? sel + 8 : nullptr;
        default:
            return nullptr;
    }
}
