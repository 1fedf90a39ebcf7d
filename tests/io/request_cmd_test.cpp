/*
 * Feeds request text to CMDfromSource through a BufferSource, and to CMDfromNet through a socket,
 * then checks the RequestCmd that comes back: fields, data elements, overflow mark and, for the
 * blocks, the input left unread. Parsing takes the request line first and then, if the data flag
 * asks for it, the block behind it, so most block tests put a fixed request line with the flag set
 * in front of their data. Other tests fill records through the setters and push functions.
 */
#include "io/request_cmd.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "io/client_deadline.h"
#include "io_globals_guard.h"

namespace {

using Text = std::optional<std::string>;

// Keeps a missing field apart from an empty one: null becomes nullopt, while "" stays a present
// but empty string.
Text text(const char* s) {
    return s != nullptr ? Text(s) : std::nullopt;
}

std::vector<std::string> ask_lines(const RequestCmd& cmd) {
    std::vector<std::string> out;
    for (int i = 0; i < cmd.ask_data.count(); i++) out.emplace_back(cmd.ask_line(i));
    return out;
}

size_t ask_bytes(const RequestCmd& cmd) {
    size_t n = 0;
    for (int i = 0; i < cmd.ask_data.count(); i++) n += std::strlen(cmd.ask_line(i));
    return n;
}

// A field lies in raw_line: its text is the raw line's bytes at its position.
void expect_inside_line(const RequestCmd& cmd, const char* field, int pos) {
    if (field == nullptr) return;
    std::string raw = cmd.raw_line.c_str();
    // The lower bound is checked first because pos is added to an unsigned length below, where -1
    // would wrap round. The upper bound keeps compare from throwing on a start past the end.
    ASSERT_GE(pos, 0);
    ASSERT_LE(pos + std::strlen(field), raw.size());
    EXPECT_EQ(raw.compare(pos, std::strlen(field), field), 0) << field;
}

struct LineCase {
    std::string input;
    Text selector, command, search, user, ticket;
    int is_gplus;
    std::vector<std::string> ask;
};

const std::nullopt_t none = std::nullopt;

TEST(CMDfromSource, RequestLinesSplitIntoTheirFields) {
    // "7/a?b?c" splits at its last question mark, into "7/a?b" and "c". A search in a tab field of
    // its own moves the rest up by one: in "waissrc:/x", "words", "+", "1" the command is field 2
    // and the flag field 3. The GET wrapping comes off together with a closing " HTTP/1.0", so
    // "HTTP/1.1" stays in the selector and a bare "GET /" is left whole. "*joe 1/secret" has no
    // second space, so the user is set but the selector is "*joe".
    const LineCase cases[] = {
        {"\r\n", "", none, none, none, none, 0, {}},
        {"1/docs\t+\r\n", "1/docs", "+", none, none, none, 1, {}},
        {"1/form\t+\t1\r\n+-1\r\nalpha\r\nbeta\r\n.\r\nafter\r\n",
         "1/form",
         "+",
         none,
         none,
         none,
         1,
         {"alpha", "beta"}},
        {"7/index\tcats dogs\r\n", "7/index", none, "cats dogs", none, none, 0, {}},
        {"7/index?cats\t+\r\n", "7/index", "+", "cats", none, none, 1, {}},
        {"7/a?b?c\t!\r\n", "7/a?b", "!", "c", none, none, 1, {}},
        {"mindex:/idx\tfoo\t+\r\n", "mindex:/idx", "+", "foo", none, none, 1, {}},
        {"waissrc:/x\twords\t+\t1\r\n+-1\r\nans\r\n.\r\n",
         "waissrc:/x",
         "+",
         "words",
         none,
         none,
         1,
         {"ans"}},
        // A search without "?" takes no data flag from field 2 (it is the command).
        {"7/index\twords\t1\r\n+-1\r\nx\r\n.\r\n", "7/index", "1", "words", none, none, 1, {}},
        {"GET /1/docs HTTP/1.0\r\n", "1/docs", none, none, none, none, 0, {}},
        {"GET / HTTP/1.0\r\n", "", none, none, none, none, 0, {}},
        {"GET /\r\n", "GET /", none, none, none, none, 0, {}},
        {"GET /0/a HTTP/1.1\r\n", "0/a HTTP/1.1", none, none, none, none, 0, {}},
        {"*joe T0KEN 1/secret\r\n", "1/secret", none, none, "joe", "T0KEN", 0, {}},
        {"*joe 1/secret\r\n", "*joe", none, none, "joe", none, 0, {}},
        {"*joe\r\n", "*joe", none, none, none, none, 0, {}},
        {"*joe  1/x\t+\r\n", "1/x", "+", none, "joe", "", 1, {}},
        {"GET /*joe tk 1/x HTTP/1.0\r\n", "1/x", none, none, "joe", "tk", 0, {}},
        // An empty command is no Gopher+ request; field 2 is then the data flag.
        {"1/x\t\t1\r\n+3\r\nabcdef", "1/x", "", none, none, none, 0, {"abc"}},
        {"1/x\t+\t0\r\n+-1\r\nx\r\n.\r\n", "1/x", "+", none, none, none, 1, {}},
        // Field 3 is the data flag and runs to the end of the line, tabs included.
        {"1/x\t+\t1\textra\r\n+-1\r\nx\r\n.\r\n", "1/x", "+", none, none, none, 1, {}},
        {"1/x\t+\tz\t1\tmore\r\n+-1\r\nq\r\n.\r\n", "1/x", "+", none, none, none, 1, {"q"}},
        {"1/docs\r", "1/docs", none, none, none, none, 0, {}},
        {"1/docs\n", "1/docs", none, none, none, none, 0, {}},
        {"1/docs", "1/docs", none, none, none, none, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        RequestCmd cmd;
        BufferSource src(c.input);
        ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
        EXPECT_EQ(text(cmd.selector()), c.selector);
        EXPECT_EQ(text(cmd.command()), c.command);
        EXPECT_EQ(text(cmd.search()), c.search);
        EXPECT_EQ(text(cmd.user.value()), c.user);
        EXPECT_EQ(text(cmd.ticket.value()), c.ticket);
        EXPECT_EQ(cmd.is_gplus, c.is_gplus);
        EXPECT_EQ(ask_lines(cmd), c.ask);
        EXPECT_EQ(cmd.ask_overflow, 0);
        expect_inside_line(cmd, cmd.selector(), cmd.selector_pos());
        expect_inside_line(cmd, cmd.command(), cmd.command_pos());
        expect_inside_line(cmd, cmd.search(), cmd.search_pos());
    }
}

// Unset fields are null, not empty, and CMDgetFile answers null for the missing selector; an empty
// one would give "//".
TEST(CMDfromSource, NewRecordHasNoFields) {
    RequestCmd cmd;
    EXPECT_EQ(cmd.selector(), nullptr);
    EXPECT_EQ(cmd.command(), nullptr);
    EXPECT_EQ(cmd.search(), nullptr);
    EXPECT_EQ(cmd.view.value(), nullptr);
    EXPECT_EQ(cmd.user.value(), nullptr);
    EXPECT_EQ(cmd.ticket.value(), nullptr);
    EXPECT_FALSE(cmd.raw_line.has_value());
    EXPECT_EQ(cmd.ask_data.count(), 0);
    EXPECT_EQ(CMDgetFile(cmd), nullptr);
}

// Input that ends before its first byte differs from an empty line: "\r\n" is a request for the
// empty selector and gives kCMDok.
TEST(CMDfromSource, NoLineAtAll) {
    RequestCmd cmd;
    BufferSource src("");
    EXPECT_EQ(CMDfromSource(cmd, src), kCMDnoLine);
}

TEST(CMDfromSource, RawLineKeepsTheWholeLineWithoutItsLineEnd) {
    RequestCmd cmd;
    BufferSource src("GET /*u t 1/x\t+\t1 HTTP/1.0\r\n");
    ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
    EXPECT_STREQ(cmd.raw_line.value(), "GET /*u t 1/x\t+\t1 HTTP/1.0");
}

TEST(CMDfromSource, LongLineIsCutAt511BytesAndTheRestStaysInTheInput) {
    // The input is 1 + 599 + 2 = 602 bytes, so a limit of 511 leaves 91 in the source, the line
    // end among them.
    std::string line = "1" + std::string(599, 'x') + "\r\n";
    RequestCmd cmd;
    BufferSource src(line);
    ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
    EXPECT_EQ(std::string(cmd.selector()), line.substr(0, kRequestLineMax));
    EXPECT_EQ(src.remaining(), line.size() - kRequestLineMax);
}

TEST(CMDfromSource, RestOfALongLineIsReadAsTheDataBlockHeader) {
    // "1/x\t+\t1" has 7 characters and the spaces fill the line to exactly the limit, so reading
    // stops before any line end and "+-1" comes next. The flag with its trailing spaces still
    // counts as 1.
    std::string line = "1/x\t+\t1" + std::string(kRequestLineMax - 7, ' ');
    ASSERT_EQ(line.size(), static_cast<size_t>(kRequestLineMax));
    RequestCmd cmd;
    BufferSource src(line + "+-1\r\nans\r\n.\r\n");
    ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
    EXPECT_EQ(ask_lines(cmd), std::vector<std::string>{"ans"});
}

TEST(CMDfromSource, ReusedRecordForgetsThePreviousRequest) {
    RequestCmd cmd;
    BufferSource first("*joe tk 1/x\t+\t1\r\n+-1\r\na\r\n.\r\n");
    ASSERT_EQ(CMDfromSource(cmd, first), kCMDok);
    cmd.view.set("text/plain");
    BufferSource second("0/y\r\n");
    ASSERT_EQ(CMDfromSource(cmd, second), kCMDok);
    EXPECT_STREQ(cmd.selector(), "0/y");
    EXPECT_EQ(cmd.user.value(), nullptr);
    EXPECT_EQ(cmd.ticket.value(), nullptr);
    EXPECT_EQ(cmd.view.value(), nullptr);
    EXPECT_EQ(cmd.is_gplus, 0);
    EXPECT_EQ(cmd.ask_data.count(), 0);
}

// The source records are destroyed at the end of the inner block, before the checks, so a copy
// that kept pointers into their lines would read freed memory.
TEST(RequestCmd, CopyPointsIntoItsOwnLine) {
    RequestCmd copy;
    RequestCmd assigned;
    {
        RequestCmd cmd;
        // The flag asks for data but the input ends here, so ask_data stays empty and the pushed
        // answer is its only element.
        BufferSource src("*joe tk 7/idx?cats\t+\t1\r\n");
        ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
        CMDpushAskline(cmd, "answer");
        copy = cmd;
        RequestCmd constructed(cmd);
        assigned = constructed;
    }
    for (const RequestCmd* c : {&copy, &assigned}) {
        EXPECT_STREQ(c->selector(), "7/idx");
        EXPECT_STREQ(c->search(), "cats");
        EXPECT_STREQ(c->command(), "+");
        EXPECT_STREQ(c->user.value(), "joe");
        EXPECT_STREQ(c->ticket.value(), "tk");
        EXPECT_EQ(ask_lines(*c), std::vector<std::string>{"answer"});
        expect_inside_line(*c, c->selector(), c->selector_pos());
        expect_inside_line(*c, c->search(), c->search_pos());
    }
}

TEST(RequestCmd, SettersReplaceFieldsAndMayTakeTextFromTheRecord) {
    RequestCmd cmd;
    BufferSource src("validate 1/secret\t$+ADMIN\r\n");
    ASSERT_EQ(CMDfromSource(cmd, src), kCMDok);
    // Skips the 9 characters of "validate ". The argument points into the text being replaced, so
    // the setter must take its copy before that text goes away.
    cmd.set_selector(cmd.selector() + 9);
    EXPECT_STREQ(cmd.selector(), "1/secret");
    // -1 marks a field that no longer lies in the raw line.
    EXPECT_EQ(cmd.selector_pos(), -1);
    std::string command = cmd.command();
    command[0] = '+';
    cmd.set_command(command.c_str());
    EXPECT_STREQ(cmd.command(), "++ADMIN");
    EXPECT_STREQ(cmd.selector(), "1/secret");
    cmd.set_search("words");
    EXPECT_STREQ(cmd.search(), "words");
    cmd.set_command(nullptr);
    EXPECT_EQ(cmd.command(), nullptr);
    EXPECT_STREQ(CMDgetFile(cmd), "/secret");
    EXPECT_STREQ(cmd.raw_line.value(), "validate 1/secret\t$+ADMIN");
}

TEST(CMDgetFile, FilePartByKindOfSelector) {
    // For the types that have a file, the type character is dropped and the rest is the file,
    // slash or not: "9abc" gives "abc". A range ends at its second dash, so "R10-20-/a-b" keeps
    // the dash in its path and "R10-/a" has no file. For exec the file starts after the second
    // colon. What follows "validate " is treated as a selector of its own, so nothing there gives
    // "//", as for the empty selector.
    struct Case {
        const char* selector;
        const char* file;
    } cases[] = {
        {"", "//"},
        {"0/doc", "/doc"},
        {"1/dir", "/dir"},
        {"7/idx", "/idx"},
        {"9/bin", "/bin"},
        {"I/img", "/img"},
        {"h/page", "/page"},
        {"s/snd", "/snd"},
        {"9abc", "abc"},
        {"R10-20-/a/b", "/a/b"},
        {"R10-20-/a-b", "/a-b"},
        {"R10-/a", nullptr},
        {"exec:x y:/bin/s", "/bin/s"},
        {"exec::/bin/s", "/bin/s"},
        {"exec", nullptr},
        {"mindex:/idx", "/idx"},
        {"m/mbox", "/mbox"},
        {"waissrc:/db", "/db"},
        {"wfoo", nullptr},
        {"validate 1/secret", "/secret"},
        {"validate ", "//"},
        {"validate", nullptr},
        {"/plain", nullptr},
        {"ftp:host@/x", nullptr},
        {"g/gif", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        RequestCmd cmd;
        cmd.set_selector(c.selector);
        EXPECT_EQ(text(CMDgetFile(cmd)), text(c.file));
    }
}

struct BlockResult {
    int rc;
    RequestCmd cmd;
    size_t left;  // input bytes not read
};

// The request line is used up before the block is read, so left counts bytes of the block alone.
BlockResult read_block(const std::string& header_and_data) {
    BlockResult r{0, RequestCmd(), 0};
    BufferSource src("1/form\t+\t1\r\n" + header_and_data);
    r.rc = CMDfromSource(r.cmd, src);
    r.left = src.remaining();
    return r;
}

TEST(CMDgetXtra, SizedBlockIsOneElement) {
    BlockResult r = read_block("+5\r\nhelloXYZ");
    EXPECT_EQ(r.rc, kCMDok);
    EXPECT_EQ(ask_lines(r.cmd), std::vector<std::string>{"hello"});
    EXPECT_EQ(r.left, 3u);
}

TEST(CMDgetXtra, BlocksThatEndEarlyAreKeptAsFarAsTheyCame) {
    // An early end is no error: 100 bytes announced and 3 received store those 3, and a last line
    // without its line end still counts. Sizes of 0 and -5, an empty header and no header store
    // nothing.
    struct Case {
        std::string input;
        std::vector<std::string> ask;
    } cases[] = {
        {"+100\r\nabc", {"abc"}}, {"+-1\r\nline1\r\nline2", {"line1", "line2"}},
        {"+-1\r\n", {}},          {"", {}},
        {"+-5\r\nabc", {}},       {"+0\r\nabc", {}},
        {"\r\nabc", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        BlockResult r = read_block(c.input);
        EXPECT_EQ(r.rc, kCMDok);
        EXPECT_EQ(ask_lines(r.cmd), c.ask);
        EXPECT_EQ(r.cmd.ask_overflow, 0);
    }
}

TEST(CMDgetXtra, ToTheEndBlockIsReadInChunksOf512) {
    std::string data(1200, 'd');
    // The running alphabet exposes a shifted or repeated chunk: 512 % 26 is 18, so the second
    // chunk starts with 's', not 'a'.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>('a' + i % 26);
    BlockResult r = read_block("+-2\r\n" + data);
    EXPECT_EQ(r.rc, kCMDok);
    std::vector<std::string> want = {data.substr(0, 512), data.substr(512, 512), data.substr(1024)};
    EXPECT_EQ(ask_lines(r.cmd), want);
    EXPECT_EQ(r.left, 0u);
}

TEST(CMDgetXtra, ChunkIsStoredUpToItsFirstNul) {
    // The length is 4 bytes of header and 6 of data; without it the string would end at the NUL.
    BlockResult r = read_block(std::string("+6\r\nab\0cde", 10));
    EXPECT_EQ(ask_lines(r.cmd), std::vector<std::string>{"ab"});
}

TEST(CMDgetXtra, EvenFlagReadsNothing) {
    RequestCmd cmd;
    BufferSource src("+-1\r\nx\r\n.\r\n");
    EXPECT_EQ(CMDgetXtra(cmd, src, 2), kCMDok);
    EXPECT_EQ(cmd.ask_data.count(), 0);
    EXPECT_EQ(src.remaining(), 11u);
}

TEST(CMDgetXtra, DataUpToTheCapIsAccepted) {
    BlockResult r = read_block("+-2\r\n" + std::string(kAskDataMax, 'a'));
    EXPECT_EQ(r.rc, kCMDok);
    EXPECT_EQ(r.cmd.ask_overflow, 0);
    EXPECT_EQ(ask_bytes(r.cmd), static_cast<size_t>(kAskDataMax));
}

TEST(CMDgetXtra, AsManyLinesAsTheLineCapAreAccepted) {
    std::string lines;
    // Empty lines hold no text but still count as elements; the closing "." does not.
    for (int i = 0; i < kAskLinesMax; i++) lines += "\r\n";
    BlockResult r = read_block("+-1\r\n" + lines + ".\r\n");
    EXPECT_EQ(r.rc, kCMDok);
    EXPECT_EQ(r.cmd.ask_data.count(), kAskLinesMax);
}

TEST(CMDgetXtra, BlocksPastTheCapStopThereAndReportIt) {
    const std::string more(kAskDataMax + 100000, 'a');
    std::string lines;
    while (lines.size() < more.size()) lines += "an answer line\r\n";
    std::string empty_lines;
    for (int i = 0; i <= kAskLinesMax; i++) empty_lines += "\n";
    // In order: one line too many, an open-ended block, a size one above the cap, a size with more
    // digits than an int can hold, many short lines, and one line that never ends.
    const std::string cases[] = {
        "+-1\r\n" + empty_lines + ".\r\n",
        "+-2\r\n" + more,
        "+" + std::to_string(kAskDataMax + 1) + "\r\n" + more,
        "+99999999999999999999\r\n" + more,
        "+-1\r\n" + lines,
        "+-1\r\n" + more,
    };
    for (const auto& input : cases) {
        SCOPED_TRACE(input.substr(0, 24));
        BlockResult r = read_block(input);
        EXPECT_EQ(r.rc, kCMDtooLarge);
        EXPECT_EQ(r.cmd.ask_overflow, 1);
        EXPECT_LE(ask_bytes(r.cmd), static_cast<size_t>(kAskDataMax));
        EXPECT_LE(r.cmd.ask_data.count(), kAskLinesMax);
        EXPECT_GT(r.left, 0u);  // the rest was never read
    }
}

TEST(CMDpushAskBinary, StoresBytesUpToTheFirstNulAndNeverMoreThanN) {
    RequestCmd cmd;
    // Here n also covers the bytes behind the NUL, yet "abc" is stored. With n of 0 an empty
    // element is still added, which makes four in all.
    CMDpushAskBinary(cmd, "abc\0def", 7);
    CMDpushAskBinary(cmd, "abcdef", 3);
    CMDpushAskBinary(cmd, "abcdef", 0);
    CMDpushAskline(cmd, "line");
    EXPECT_EQ(ask_lines(cmd), (std::vector<std::string>{"abc", "abc", "", "line"}));
    EXPECT_EQ(cmd.ask_line(4), nullptr);
    EXPECT_EQ(cmd.ask_line(-1), nullptr);
}

TEST(CMDfromSource, DebugTracesTheRequest) {
    IoGlobalsGuard guard;
    DEBUG = 1;
    testing::internal::CaptureStderr();
    RequestCmd cmd;
    BufferSource src("GET /1/x\t+\t1 HTTP/1.0\r\n+-1\r\n.\r\n");
    EXPECT_EQ(CMDfromSource(cmd, src), kCMDok);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Received: GET /1/x\t+\t1 HTTP/1.0\n"), std::string::npos) << err;
    EXPECT_NE(err.find("HTML item is GET /1/x\t+\t1 HTTP/1.0\n"), std::string::npos) << err;
    EXPECT_NE(err.find("received: +-1\r\n"), std::string::npos) << err;
    // Missing fields are traced as "(null)". The match stops after the ticket, so the rest of that
    // line is not checked.
    EXPECT_NE(err.find("Command:: selstr 1/x, command +, search (null), user (null), "
                       "ticket (null), "),
              std::string::npos)
        << err;
}

// fds[0] goes to the code under test and fds[1] is the client's end. The destructor closes what is
// not negative, so a test that closes an end itself must store -1 there, or the same number would
// be closed twice.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
    ~SocketPair() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    void send(const std::string& s) {
        ASSERT_EQ(write(fds[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
};

TEST(CMDfromNet, ReadsARequestFromTheConnection) {
    SocketPair sp;
    sp.send("1/form\t+\t1\r\n+-1\r\nalpha\r\n.\r\n");
    // Puts an end of input behind the request, so a read past the block would return at once
    // instead of waiting.
    close(sp.fds[1]);
    sp.fds[1] = -1;
    RequestCmd cmd;
    EXPECT_EQ(CMDfromNet(cmd, sp.fds[0]), kCMDok);
    set_client_deadline(0);
    EXPECT_STREQ(cmd.selector(), "1/form");
    EXPECT_STREQ(cmd.command(), "+");
    EXPECT_EQ(ask_lines(cmd), std::vector<std::string>{"alpha"});
}

// CMDfromSource reports a missing line as kCMDnoLine, but here the process exits with status 1.
// EXPECT_EXIT runs the block in a child process, so the test run goes on.
TEST(CMDfromNet, NoRequestLineEndsTheProcess) {
    EXPECT_EXIT(
        {
            SocketPair sp;
            close(sp.fds[1]);
            sp.fds[1] = -1;
            RequestCmd cmd;
            // The process ends inside it.
            (void)CMDfromNet(cmd, sp.fds[0]);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
