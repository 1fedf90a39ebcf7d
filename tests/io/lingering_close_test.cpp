// The end of a connection: the client sees the end of the reply at once, and the connection
// is closed only after what the client still sent was read.
#include "io/lingering_close.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "support/open_descriptors.h"

namespace {

std::string read_to_end(int fd) {
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
}

TEST(LingeringClose, AnEndedReplyIsSeenAtOnceAndItsConnectionClosedWhenTheRequestIsOver) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(write(sv[1], "bytes the server never read", 27), 27);
    ASSERT_EQ(write(sv[0], "reply", 5), 5);
    size_t before = open_descriptors();
    end_reply_and_close(sv[0]);
    EXPECT_EQ(fcntl(sv[0], F_GETFD), -1) << "closed for the code that made the reply";
    EXPECT_EQ(read_to_end(sv[1]), "reply");  // and then the end of input
    EXPECT_EQ(open_descriptors(), before) << "the connection itself is kept";
    close(sv[1]);
    finish_lingering_close();
    EXPECT_EQ(open_descriptors(), before - 2) << "the kept connection and the client's end";
    finish_lingering_close();  // nothing kept any more
    EXPECT_EQ(open_descriptors(), before - 2);
}

TEST(LingeringClose, ADescriptorThatIsNoSocketIsSimplyClosed) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    lingering_close(p[1]);
    EXPECT_EQ(fcntl(p[1], F_GETFD), -1);
    EXPECT_EQ(read_to_end(p[0]), "");
    end_reply_and_close(p[0]);
    EXPECT_EQ(fcntl(p[0], F_GETFD), -1);
}

TEST(LingeringClose, TheClientsEndEndsTheDrain) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_EQ(write(sv[1], "more", 4), 4);
    close(sv[1]);
    // The linger time would be an hour: the client's close ends it.
    lingering_close(sv[0], 3600 * 1000);
    EXPECT_EQ(fcntl(sv[0], F_GETFD), -1);
}

}  // namespace
