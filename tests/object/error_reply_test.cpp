// The error reply, byte for byte, in the plain and the Gopher+ form.
#include "object/error_reply.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/server_config.h"
#include "io/globals.h"
#include "io/log.h"
#include "object/item_capture.h"
#include "support/globals_guard.h"
#include "support/temp_dir.h"

namespace {

// Everything the reply writes; it closes its own copy of the connection.
template <class Reply>
std::string reply_bytes(Reply&& reply) {
    // The reply closes the descriptor it is given, and capture_writes closes its own. The
    // duplicate keeps these apart: otherwise the same number would be closed twice. The reader
    // sees the end only after both are closed.
    return capture_writes([&](int sock) { reply(::dup(sock)); });
}

// The reply functions read the global Config and IsGplus. Each test gets a fresh configuration
// with a known administrator, and the former values come back afterwards, so tests may change or
// even drop the configuration.
class ErrorReplyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Moving leaves Config empty and keeps the old configuration alive until TearDown moves it
        // back.
        saved_config_ = std::move(Config);
        saved_gplus_ = IsGplus;
        Config = GDCnew();
        Config->admin.set("Joe Admin");
        Config->admin_email.set("joe@example.org");
    }
    void TearDown() override {
        Config = std::move(saved_config_);
        IsGplus = saved_gplus_;
    }
    std::unique_ptr<ServerConfig> saved_config_;
    int saved_gplus_ = 0;
};

// has_further tells an absent list from an empty one, which changes the result: without a list the
// message is split at its line feeds, with a list, even an empty one, a line feed becomes a blank,
// as in "a\nb" to "a b".
struct ReplyCase {
    const char* name;
    int gplus;
    int code;
    const char* message;
    std::vector<std::string> further;
    bool has_further;
    const char* expected;
};

// In the plain form every text line is a menu line of type 0 with a dummy host and port, and the
// code is not sent. In the Gopher+ form the code and administrator come first, and only the first
// text line carries the 0. Trailing tabs and line ends are dropped; a tab inside becomes a blank.
TEST_F(ErrorReplyTest, RepliesByteForByteInBothForms) {
    const ReplyCase cases[] = {
        {"plain",
         0,
         1,
         "Malformed command",
         {},
         false,
         "0Malformed command\t\terror.host\t1\r\n.\r\n"},
        {"gplus",
         1,
         1,
         "Malformed command",
         {},
         false,
         "--1\r\n1 Joe Admin <joe@example.org>\r\n0Malformed command\r\n.\r\n"},
        {"gplus protected",
         1,
         2,
         "Sorry, no access to this item",
         {},
         false,
         "--1\r\n2 Joe Admin <joe@example.org>\r\n0Sorry, no access to this item\r\n.\r\n"},
        {"absent message plain",
         0,
         1,
         nullptr,
         {},
         false,
         "0Unspecified error\t\terror.host\t1\r\n.\r\n"},
        {"absent message gplus",
         1,
         1,
         nullptr,
         {},
         false,
         "--1\r\n1 Joe Admin <joe@example.org>\r\n0Unspecified error\r\n.\r\n"},
        {"further lines plain",
         0,
         1,
         "first",
         {"second", "third"},
         true,
         "0first\t\terror.host\t1\r\n0second\t\terror.host\t1\r\n0third\t\terror.host\t1\r\n.\r\n"},
        {"further lines gplus",
         1,
         1,
         "first",
         {"second", "third"},
         true,
         "--1\r\n1 Joe Admin <joe@example.org>\r\n0first\r\nsecond\r\nthird\r\n.\r\n"},
        {"empty further list", 0, 1, "a\nb", {}, true, "0a b\t\terror.host\t1\r\n.\r\n"},
        {"split at line feeds plain",
         0,
         1,
         "one\ntwo\nthree",
         {},
         false,
         "0one\t\terror.host\t1\r\n0two\t\terror.host\t1\r\n0three\t\terror.host\t1\r\n.\r\n"},
        {"split at line feeds gplus",
         1,
         1,
         "one\r\ntwo\n",
         {},
         false,
         "--1\r\n1 Joe Admin <joe@example.org>\r\n0one\r\ntwo\r\n.\r\n"},
        {"ask form text plain",
         0,
         1,
         " Missing input data to ASK form\t\t\t\r\n",
         {},
         false,
         "0 Missing input data to ASK form\t\terror.host\t1\r\n.\r\n"},
        {"ask form text gplus",
         1,
         1,
         " This ASK form needs a gopher+ client\t\t\t\r\n",
         {},
         false,
         "--1\r\n1 Joe Admin <joe@example.org>\r\n0 This ASK form needs a gopher+ client\r\n"
         ".\r\n"},
        {"tab inside becomes a space",
         0,
         1,
         "a\tb",
         {"c\td\t"},
         true,
         "0a b\t\terror.host\t1\r\n0c d\t\terror.host\t1\r\n.\r\n"},
        {"empty message", 0, 1, "", {}, false, "0\t\terror.host\t1\r\n.\r\n"},
    };
    for (const ReplyCase& c : cases) {
        // Selects the form and has to be set before the call, since GplusError takes it from the
        // global and not from an argument.
        IsGplus = c.gplus;
        std::string got = reply_bytes([&](int sock) {
            GplusError(sock, c.code, c.message, c.has_further ? &c.further : nullptr);
        });
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(ErrorReplyTest, AbortoutputIsCodeOneWithoutFurtherLines) {
    IsGplus = 1;
    EXPECT_EQ(reply_bytes([](int sock) { Abortoutput(sock, "Range specifier error"); }),
              "--1\r\n1 Joe Admin <joe@example.org>\r\n0Range specifier error\r\n.\r\n");
    IsGplus = 0;
    EXPECT_EQ(reply_bytes([](int sock) { Abortoutput(sock, "Range specifier error"); }),
              "0Range specifier error\t\terror.host\t1\r\n.\r\n");
}

TEST_F(ErrorReplyTest, GplusFormWithoutConfigurationHasEmptyAdministrator) {
    // TearDown restores the saved configuration, so dropping this one is harmless to later tests.
    // Name and address are both empty, which leaves two blanks after the code.
    Config.reset();
    IsGplus = 1;
    EXPECT_EQ(reply_bytes([](int sock) { Abortoutput(sock, "x"); }), "--1\r\n1  <>\r\n0x\r\n.\r\n");
}

// Splits the reply into lines ending in CR LF; every byte belongs to one.
std::vector<std::string> crlf_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    size_t end;
    while ((end = bytes.find("\r\n", start)) != std::string::npos) {
        // The + 2 keeps the CR LF in the line, so the sizes of the lines add up to the size of the
        // reply.
        lines.push_back(bytes.substr(start, end + 2 - start));
        start = end + 2;
    }
    // If the reply does not end in CR LF, start stays short of the size and the check shows it.
    EXPECT_EQ(start, bytes.size()) << "bytes after the last line end";
    return lines;
}

TEST_F(ErrorReplyTest, OverLongMessageIsCutToTheLineBufferKeepingTheLineEnd) {
    std::string longtext(1000, 'x');
    IsGplus = 0;
    std::string got = reply_bytes([&](int sock) {
        // A further line is limited separately from the message: each menu line has its own 255
        // bytes.
        std::vector<std::string> more = {std::string(600, 'y')};
        GplusError(sock, 1, longtext.c_str(), &more);
    });
    std::vector<std::string> lines = crlf_lines(got);
    ASSERT_EQ(lines.size(), 3u);
    // The framing takes 17 bytes: the leading 0 and the 16 bytes from the first tab to the line
    // feed. That leaves 255 - 17 = 238 for the text.
    EXPECT_EQ(lines[0], "0" + std::string(255 - 17, 'x') + "\t\terror.host\t1\r\n");
    EXPECT_EQ(lines[0].size(), 255u);
    EXPECT_EQ(lines[1], "0" + std::string(255 - 17, 'y') + "\t\terror.host\t1\r\n");
    EXPECT_EQ(lines[2], ".\r\n");

    IsGplus = 1;
    got = reply_bytes([&](int sock) { Abortoutput(sock, longtext.c_str()); });
    std::string head = "--1\r\n1 Joe Admin <joe@example.org>\r\n0";
    // Here one limit of 255 covers the header, the administrator line and the message together;
    // the closing dot line adds 3. The head is 37 bytes and the line end 2, so 216 x's remain.
    ASSERT_EQ(got.size(), 255u + 3);
    EXPECT_EQ(got, head + std::string(255 - head.size() - 2, 'x') + "\r\n.\r\n");
}

TEST_F(ErrorReplyTest, CutNeverSplitsAUtf8Sequence) {
    IsGplus = 0;
    // 237 ASCII bytes, then a two-byte character that would straddle the limit of 238.
    std::string text = std::string(237, 'a') + "\xC3\xA9" + "tail";
    std::string got = reply_bytes([&](int sock) { Abortoutput(sock, text.c_str()); });
    // The character would fill bytes 238 and 239. It is dropped whole, and the text after it is
    // not moved up into the free byte.
    EXPECT_EQ(got, "0" + std::string(237, 'a') + "\t\terror.host\t1\r\n.\r\n");
}

TEST_F(ErrorReplyTest, OverLongAdministratorStillLeavesAWellFormedReply) {
    // The name alone is longer than the whole limit, so the administrator line has to be cut too,
    // and still needs its CR LF for a client to find the following lines.
    Config->admin.set(std::string(400, 'A').c_str());
    IsGplus = 1;
    std::string got = reply_bytes([](int sock) { Abortoutput(sock, "gone"); });
    std::vector<std::string> lines = crlf_lines(got);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "--1\r\n");
    EXPECT_EQ(lines[1].rfind("1 AAAA", 0), 0u);
    EXPECT_EQ(lines[2], "0\r\n");  // no room was left for the message
    EXPECT_EQ(lines[3], ".\r\n");
    // The first three lines share the 255 bytes; the dot line is sent in addition.
    EXPECT_LE(lines[0].size() + lines[1].size() + lines[2].size(), 255u);
}

TEST_F(ErrorReplyTest, ClosesTheConnection) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    IsGplus = 0;
    Abortoutput(sv[0], "bye");
    // A write to a closed descriptor fails with -1, which shows that Abortoutput closed it.
    EXPECT_EQ(::write(sv[0], "x", 1), -1);  // the descriptor is gone
    char buf[256];
    ssize_t n = ::read(sv[1], buf, sizeof buf);
    EXPECT_GT(n, 0);
    // The end of input appears only when no descriptor of the near end is open any more, so this
    // also rules out a leaked duplicate.
    EXPECT_EQ(::read(sv[1], buf, sizeof buf), 0);  // end of input after the reply
    ::close(sv[1]);
}

TEST_F(ErrorReplyTest, ClientGoneEndsTheProcessWithStatusMinusOne) {
    // Runs in a child process because the reply ends it. SIGPIPE is ignored so that the failed
    // write returns an error and does not kill the child by signal. An exit status of -1 arrives
    // as 255, its low eight bits. Status 0 would mean that Abortoutput returned, and 3 that the
    // socket pair failed.
    EXPECT_EXIT(
        {
            int sv[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) _exit(3);
            ::close(sv[1]);
            signal(SIGPIPE, SIG_IGN);
            IsGplus = 0;
            Abortoutput(sv[0], "nobody listens");
            _exit(0);
        },
        ::testing::ExitedWithCode(255), "");
}

TEST(ClientMay, AnswersARefusedOrBusyHostAndLogsARefusalThatNamesAPath) {
    struct Case {
        const char* access;  // the ACCESS line, or nullptr for none
        int nprocs;
        const char* logged_path;
        bool may;
        const char* reply;
        const char* logged;  // what the log holds at the end, or nullptr for nothing
    } cases[] = {
        {nullptr, 9, "/doc", true, "", nullptr},
        {"default !r", 1, "/doc", false, "0Go away\t\terror.host\t1\r\n.\r\n",
         "Denied access for /doc\n"},
        {"default !r", 1, nullptr, false, "0Go away\t\terror.host\t1\r\n.\r\n", nullptr},
        {"default 2", 5, "/doc", false, "0Wait\t\terror.host\t1\r\n.\r\n", nullptr},
        {"default 2", 1, "/doc", true, "", nullptr},
    };
    for (const Case& c : cases) {
        GlobalsGuard guard(true);
        TempDir aside;
        // The log goes to a file of this case alone, so that the search below cannot find an entry
        // of an earlier case.
        LOGFileDesc =
            ::open(aside.at("log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        GlobalsGuard::set_peer("client.example.org");
        std::snprintf(CurrentPeerIP, sizeof CurrentPeerIP, "%s", "10.1.2.3");
        IsGplus = 0;
        NUMmenuds = c.nprocs;
        Config->bummer_msg.set("Go away");
        if (c.access != nullptr) {
            ASSERT_EQ(GDCtokens(*Config, "ACCESS", c.access), 1);
        }
        bool may = true;
        std::string got = capture_writes([&](int sock) {
            int own = ::dup(sock);
            may = client_may(GDCCanRead, own, "Wait", c.logged_path);
            // A refusal closes the descriptor along with its reply. When the client is let in, it
            // stays open for the caller and must be closed here, or the reader thread would wait
            // forever for the end of input.
            if (may) ::close(own);
        });
        ::close(LOGFileDesc);
        std::string log = read_file(aside.at("log"));
        SCOPED_TRACE(std::string(c.access != nullptr ? c.access : "no rules"));
        EXPECT_EQ(may, c.may);
        EXPECT_EQ(got, c.reply);
        if (c.logged != nullptr)
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("Denied"), std::string::npos) << log;
    }
}

}  // namespace
