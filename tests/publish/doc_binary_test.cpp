// Binary documents: byte for byte, the Gopher+ size header, menu caches, live output of the
// recording program, decoders, refusals; and the file copy helper underneath.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "config/server_config.h"
#include "doc_fixture.h"
#include "io/client_deadline.h"
#include "io/send_file.h"
#include "publish/document.h"

namespace {

// Since 7 is odd, each run of 256 bytes holds all 256 values, NUL and line ends among them. The i
// / 256 term shifts every run by one, so byte 0 is 0 and byte 256 is 1, and a block sent twice or
// out of place shows up.
std::string all_bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return s;
}

using DocBinary = DocTest;

TEST_F(DocBinary, PlainRequestGetsTheBytesOnly) {
    std::string bytes = all_bytes(5000);
    data.write("pic.gif", bytes);
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/pic.gif", 0); }), bytes);
}

TEST_F(DocBinary, GopherPlusRequestGetsTheSizeFirst) {
    std::string bytes = all_bytes(5000);
    data.write("pic.gif", bytes);
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/pic.gif", 1); }), "+5000\r\n" + bytes);
}

TEST_F(DocBinary, LargeFileArrivesWhole) {
    // 3 MiB is more than a socket normally buffers, so the copy has to go on after partial writes.
    std::string bytes = all_bytes(3 << 20);
    data.write("big.bin", bytes);
    std::string got = reply([](int sock) { send_binary(sock, "/big.bin", 0); });
    EXPECT_EQ(got.size(), bytes.size());
    // Compared as a truth value so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(got == bytes);
}

// The size header is sent even for an empty file; only the body is missing.
TEST_F(DocBinary, EmptyFileSendsNothing) {
    data.write("empty.bin", "");
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/empty.bin", 1); }), "+0\r\n");
}

TEST_F(DocBinary, MissingFileIsReported) {
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/nope.bin", 0); }),
              plain_error("'/nope.bin' does not exist!!"));
}

TEST_F(DocBinary, RefusedAndBusyHostsGetTheirTexts) {
    data.write("pic.gif", "GIF89a");
    Config->bummer_msg.set("Not for you");
    ASSERT_EQ(GDCtokens(*Config, "ACCESS", "default !r"), 1);
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/pic.gif", 0); }),
              plain_error("Not for you"));
    EXPECT_EQ(log_text().find("Denied"), std::string::npos) << "binary refusals are not logged";

    // A new configuration leaves the refusal rule behind. With "default 1" and two servers
    // counted, the answer is the busy text instead.
    Config = GDCnew();
    ASSERT_EQ(GDCtokens(*Config, "ACCESS", "default 1"), 1);
    NUMmenuds = 2;
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/pic.gif", 0); }),
              plain_error("Too busy right now"));
}

// The cache is named relative to the current directory, hence the chdir. The same rule that
// refuses /pic.gif above does not stop it, and a missing cache produces no error reply at all.
TEST_F(DocBinary, MenuCacheIsCopiedWithoutChecksAndSilentlyWhenMissing) {
    data.write("dir/.cache", "1Menu line\t/x\thost\t70\r\n");
    ASSERT_EQ(::chdir(data.at("dir").c_str()), 0);
    // Even a refused host: the menu sender has checked the browse right already.
    ASSERT_EQ(GDCtokens(*Config, "ACCESS", "default !r"), 1);
    EXPECT_EQ(reply([](int sock) { send_binary(sock, ".cache", 0); }),
              "1Menu line\t/x\thost\t70\r\n");
    EXPECT_EQ(reply([](int sock) { send_binary(sock, ".cache+", 0); }), "");
}

TEST_F(DocBinary, CompressedFileIsSentDecodedWithTheSizeLeftOpen) {
    std::string bytes = all_bytes(20000);
    std::string packed = gzipped(bytes);
    ASSERT_FALSE(packed.empty());
    data.write("snd.au.gz", packed);
    // Ties the ending to a program whose output replaces the stored bytes, so the stored length
    // cannot be announced.
    add_decoder(".gz", "zcat");
    // The decoder's output is not the stored bytes: it ends when the connection closes.
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "/snd.au.gz", 1); }), "+-2\r\n" + bytes);
}

// Puts a directory first in PATH while it lives.
class PathFirst {
  public:
    explicit PathFirst(const std::string& dir)
        : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        // old_ already holds its own copy here, which matters because setenv may invalidate the
        // pointer getenv returned.
        setenv("PATH", (dir + ":" + old_).c_str(), 1);
    }
    ~PathFirst() { setenv("PATH", old_.c_str(), 1); }
    // Not copyable, since each copy's destructor would set PATH back, possibly while another
    // object still needs it.
    PathFirst(const PathFirst&) = delete;
    PathFirst& operator=(const PathFirst&) = delete;

  private:
    std::string old_;
};

// The script stands in for the recorder and is found through PATH. It prints its first argument,
// so "sound -" also proves that the dash is handed on to the program.
TEST_F(DocBinary, DashIsTheLiveOutputOfTheRecordingProgram) {
    aside.write("bin/record", "#!/bin/sh\necho \"sound $1\"\n", 0755);
    PathFirst path(aside.at("bin"));
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "-", 1); }), "+-2\r\nsound -\n");
    EXPECT_EQ(reply([](int sock) { send_binary(sock, "-", 0); }), "sound -\n");
}

// The copy helper on its own: ranges, the end of the file, a destination sendfile refuses.
TEST(DocSendFile, CopiesTheRangeAsked) {
    TempDir dir;
    std::string bytes = all_bytes(100000);
    UniqueFd fd(::open(dir.write("f", bytes).c_str(), O_RDONLY));
    ASSERT_TRUE(fd);
    // A len of -1 means up to the end of the file. A range that reaches past the end is no error:
    // 100 bytes from 99990 give the last 10, and a start beyond the end gives nothing, both with
    // result 0.
    struct Case {
        off_t start;
        off_t len;
        std::string want;
    };
    const Case cases[] = {
        {0, -1, bytes},
        {10, 20, bytes.substr(10, 20)},
        {99990, 100, bytes.substr(99990)},  // the file ends first
        {200000, -1, ""},
        {5, 0, ""},
    };
    for (const Case& c : cases) {
        // Neither of the results 0 and -1, so a call that never happened cannot pass for either.
        int rc = -2;
        std::string got =
            capture_writes([&](int sock) { rc = send_file_range(sock, fd.get(), c.start, c.len); });
        EXPECT_EQ(rc, 0) << c.start << "+" << c.len;
        EXPECT_TRUE(got == c.want) << c.start << "+" << c.len << ": " << got.size() << " bytes";
    }
    // Each case names its own offset on one shared descriptor, so no copy may depend on where the
    // one before stopped.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0) << "the file's own position stays";
}

TEST(DocSendFile, UnderTheClientDeadlineCopiesWholeAndLeavesTheConnectionBlocking) {
    TempDir dir;
    std::string bytes = all_bytes(3 << 20);
    UniqueFd fd(::open(dir.write("f", bytes).c_str(), O_RDONLY));
    set_client_deadline(600);
    int flags = -1;
    int rc = -2;
    std::string got = capture_writes([&](int sock) {
        rc = send_file_range(sock, fd.get(), 0, -1);
        // Read while the socket is still open and after the copy has returned, as it is the state
        // left to the caller that counts.
        flags = ::fcntl(sock, F_GETFL);
    });
    // The deadline is a process-wide setting, so it is taken back for the tests that follow.
    set_client_deadline(0);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(got == bytes) << got.size() << " bytes";
    EXPECT_EQ(flags & O_NONBLOCK, 0);
}

TEST(DocSendFile, FallsBackToReadAndWriteWhereSendfileRefuses) {
    TempDir dir;
    std::string bytes = all_bytes(30000);
    UniqueFd in(::open(dir.write("f", bytes).c_str(), O_RDONLY));
    // sendfile does not write to a file opened for appending.
    UniqueFd out(::open(dir.at("out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
    ASSERT_TRUE(in && out);
    // Starting at 100 shows that the read and write path honours the offset and the length as
    // sendfile does.
    EXPECT_EQ(send_file_range(out.get(), in.get(), 100, 20000), 0);
    EXPECT_EQ(read_file(dir.at("out")), bytes.substr(100, 20000));
}

TEST(DocSendFile, ReportsAClientThatWentAway) {
    TempDir dir;
    UniqueFd fd(::open(dir.write("f", all_bytes(1 << 20)).c_str(), O_RDONLY));
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ::close(sv[1]);
    // Writing to a connection whose other end is closed raises SIGPIPE, which by default ends the
    // process. Ignored, it lets the write fail and the function return -1.
    auto old = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(send_file_range(sv[0], fd.get(), 0, -1), -1);
    signal(SIGPIPE, old);
    ::close(sv[0]);
}

}  // namespace
