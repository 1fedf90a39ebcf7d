/*
 * Tests the buffered reads, the writes that send everything, and the client deadline, over local
 * sockets, loopback TCP and pipes. The reads share one process-wide stream, Gfio, which serves one
 * descriptor at a time, so Pair drops it when a test is over. The deadline and the timeout hook
 * are process-wide as well: a test that sets them has to put back 0 and nullptr, or later tests
 * would read and write under them.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "io/netio.h"
#include "io/unique_fd.h"

namespace {

// Both ends of a connected local stream pair; the network stream is dropped afterwards so
// that a reused descriptor number never meets a stale buffer.
struct Pair {
    UniqueFd reader, writer;
    Pair() {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        reader.reset(fds[0]);
        writer.reset(fds[1]);
    }
    ~Pair() {
        Gfio.reset();
        Oldsockfd = -1;
    }
    void send(const std::string& bytes) {
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(writen(writer.get(), bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }
};

// A TCP connection on the loopback: (reader, writer).
std::pair<UniqueFd, UniqueFd> tcp_pair() {
    UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel pick a free one; getsockname then writes it into addr for the
    // connect.
    EXPECT_EQ(bind(listener.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener.get(), 1), 0);
    EXPECT_EQ(getsockname(listener.get(), reinterpret_cast<struct sockaddr*>(&addr), &len), 0);
    UniqueFd writer(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The listen queue completes the connection, so one thread can connect first and accept
    // afterwards.
    EXPECT_EQ(connect(writer.get(), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr), 0);
    UniqueFd reader(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return {std::move(reader), std::move(writer)};
}

std::string read_to_end(int fd) {
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
}

int hook_calls = 0;
void count_timeout() {
    hook_calls++;
}

}  // namespace

TEST(Readline, LongLineIsCutAtMaxAndTheRestFollows) {
    Pair p;
    p.send(std::string(600, 'x') + "\r\n");
    p.writer.reset();
    char buf[512];
    // 602 bytes are sent. The first call keeps 511 and a terminator and returns 512; 602 - 511
    // leaves 91 for the second, 89 x and the line ending. A cut line's count includes the
    // terminator, a complete line's does not.
    EXPECT_EQ(readline(p.reader.get(), buf, 512), 512);
    EXPECT_EQ(std::strlen(buf), 511u);
    EXPECT_EQ(readline(p.reader.get(), buf, 512), 91);
    EXPECT_EQ(std::string(buf), std::string(89, 'x') + "\r\n");
    EXPECT_EQ(readline(p.reader.get(), buf, 512), 0);
}

TEST(Readline, ClosedConnectionGivesZeroOrTheBytesBeforeTheClose) {
    char buf[64];
    {
        Pair p;
        p.writer.reset();
        EXPECT_EQ(readline(p.reader.get(), buf, sizeof buf), 0);
    }
    {
        Pair p;
        p.send("ab");
        p.writer.reset();
        // A line ended by the close counts its terminator too: two bytes give 3.
        EXPECT_EQ(readline(p.reader.get(), buf, sizeof buf), 3);
        EXPECT_STREQ(buf, "ab");
    }
}

TEST(Readline, ReadErrorGivesMinusOne) {
    Gfio.reset();
    char buf[16];
    EXPECT_EQ(readline(-1, buf, sizeof buf), -1);
    Gfio.reset();
}

TEST(Readtoken, EndsAtZapcharWhichBecomesTheTerminator) {
    Pair p;
    p.send("user\tpass\n");
    char buf[64];
    // Four letters and the tab count as 5; the terminator takes the tab's place, and the rest of
    // the input stays for the next call.
    EXPECT_EQ(readtoken(p.reader.get(), buf, sizeof buf, '\t'), 5);
    EXPECT_STREQ(buf, "user");
    EXPECT_EQ(readline(p.reader.get(), buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "pass\n");
}

TEST(Readrecvbuf, ReturnsFewerOnlyWhenTheInputEnds) {
    Pair p;
    std::string data(10000, 'd');
    p.send(data.substr(0, 5000));
    char buf[6000];
    // 3000 of the 5000 bytes leave 2000; with the next 5000 that makes 7000, read as 6000, then
    // 1000 at the end of input, then 0. With the writer still open, the call that finds only 1000
    // would wait for more.
    EXPECT_EQ(readrecvbuf(p.reader.get(), buf, 3000), 3000);
    p.send(data.substr(5000));
    p.writer.reset();
    EXPECT_EQ(readrecvbuf(p.reader.get(), buf, 6000), 6000);
    EXPECT_EQ(readrecvbuf(p.reader.get(), buf, 6000), 1000);
    EXPECT_EQ(readrecvbuf(p.reader.get(), buf, 6000), 0);
}

TEST(CheckGfio, SwitchingDescriptorsDropsTheBufferedInput) {
    Pair a, b;
    a.send("first\nsecond\n");
    b.send("other\n");
    char buf[64];
    ASSERT_EQ(readline(a.reader.get(), buf, sizeof buf), 6);
    FileStream* s = CheckGfio(b.reader.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->is_socket, 1);
    EXPECT_EQ(readline(b.reader.get(), buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "other\n");
    // "second\n" was read into the old buffer and is gone; a's descriptor has nothing left.
    a.writer.reset();
    EXPECT_EQ(readline(a.reader.get(), buf, sizeof buf), 0);
    // Asking again for the same descriptor keeps the stream.
    EXPECT_EQ(CheckGfio(a.reader.get()), CheckGfio(a.reader.get()));
}

TEST(Writestring, WritesTheWholeTextAndAcceptsNone) {
    Pair p;
    EXPECT_EQ(writestring(p.writer.get(), nullptr), 0);
    EXPECT_EQ(writestring(p.writer.get(), "hello\r\n"), 0);
    char buf[64];
    EXPECT_EQ(readline(p.reader.get(), buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "hello\r\n");
}

// What writen_more may hold back goes out with the next write, and at the end of the
// connection; a descriptor that is no socket is written as by writen.
TEST(WritenMore, EveryByteArrivesInOrderOnSocketsAndPipes) {
    const std::string lines = "1Menu\t/m\thost\t70\r\n";
    for (const char* kind : {"tcp", "unix", "pipe"}) {
        for (int deadline : {0, 30}) {
            std::pair<UniqueFd, UniqueFd> ends;
            if (std::strcmp(kind, "tcp") == 0) {
                ends = tcp_pair();
            } else {
                int fds[2];
                ASSERT_EQ(std::strcmp(kind, "pipe") == 0
                              ? pipe2(fds, O_CLOEXEC)
                              : socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds),
                          0);
                // pipe2 gives the reading end first, so second is the writing end for all three
                // kinds.
                ends = {UniqueFd(fds[0]), UniqueFd(fds[1])};
            }
            set_client_deadline(deadline);
            int fd = ends.second.get();
            EXPECT_EQ(writen_more(fd, lines.data(), static_cast<int>(lines.size())),
                      static_cast<int>(lines.size()));
            EXPECT_EQ(writestring(fd, ".\r\n"), 0);
            EXPECT_EQ(writen_more(fd, "tail", 4), 4);
            set_client_deadline(0);
            // With the writing end still open, read_to_end would never see the end of input.
            ends.second.reset();
            EXPECT_EQ(read_to_end(ends.first.get()), lines + ".\r\ntail") << kind << deadline;
        }
    }
    EXPECT_LT(writen_more(-1, "x", 1), 0);
}

TEST(Writestring, FailureGivesMinusOne) {
    EXPECT_EQ(writestring(-1, "x"), -1);
    EXPECT_LT(writen(-1, "x", 1), 0);
}

TEST(ClientDeadline, ReadThatOutlastsTheDeadlineCallsTheHookAndFails) {
    Pair p;
    hook_calls = 0;
    set_timeout_hook(count_timeout);
    set_client_deadline(1);
    char buf[64];
    // Nothing was sent, so the read waits out the one second; the hook returns, and the call then
    // fails.
    EXPECT_EQ(readline(p.reader.get(), buf, sizeof buf), -1);
    EXPECT_EQ(hook_calls, 1);
    // Bytes that are there are read while time is left.
    set_client_deadline(30);
    p.send("ok\n");
    // The earlier timeout does not stick: the same descriptor is read again under the new
    // deadline.
    EXPECT_EQ(readline(p.reader.get(), buf, sizeof buf), 3);
    set_client_deadline(0);
    set_timeout_hook(nullptr);
}

TEST(ClientDeadline, WriteToAPeerThatNeverReadsFailsAtTheDeadline) {
    Pair p;
    hook_calls = 0;
    set_timeout_hook(count_timeout);
    set_client_deadline(1);
    // 4 MiB is far more than a local socket buffers by default, so the write cannot finish once
    // the buffers are full.
    std::string big(4 << 20, 'w');
    EXPECT_EQ(writen(p.writer.get(), big.data(), static_cast<int>(big.size())), -1);
    EXPECT_EQ(hook_calls, 1);
    set_client_deadline(0);
    set_timeout_hook(nullptr);
}

TEST(ClientDeadline, TheHookMayEndTheProcess) {
    // EXPECT_EXIT runs the block in a child process, so the hook and the deadline set there need
    // no resetting.
    EXPECT_EXIT(
        {
            Pair p;
            set_timeout_hook([] {
                // stderr is unbuffered, so the text is out before _exit, which flushes nothing.
                fputs("readline: Timed out!\n", stderr);
                _exit(3);
            });
            set_client_deadline(1);
            char buf[8];
            // The deadline ends the process inside the read.
            (void)readline(p.reader.get(), buf, sizeof buf);
            _exit(0);
        },
        testing::ExitedWithCode(3), "readline: Timed out!");
}
