// A directory swapped for a link out of the tree after the server scanned it (without chroot):
// the block files the listing sends and the caches it writes are reached through the scanned
// directory or the confined openers, never through the name again. The swap happens while
// the scan is held at a known point: fanotify makes the server's open of the directory's link
// file (read after every entry) wait for the test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

// Holds the first open of one file until release(); later opens are not watched.
class OpenGate {
  public:
    explicit OpenGate(const std::string& path) {
        fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0 &&
            fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, path.c_str()) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~OpenGate() { release(); }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool armed() const { return fd_ >= 0; }
    // Waits (up to timeout_ms) until some process opens the file; it waits in open meanwhile.
    bool wait_for_open(int timeout_ms) {
        struct pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) return false;
        struct fanotify_event_metadata event;
        if (read(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) return false;
        held_ = event.fd;
        return held_ >= 0;
    }
    // Lets the held open go on, and watches no more.
    void release() {
        if (held_ >= 0) {
            struct fanotify_response allow = {held_, FAN_ALLOW};
            if (write(fd_, &allow, sizeof allow) != static_cast<ssize_t>(sizeof allow)) {
                // Closing the group below lets it go on all the same.
            }
            close(held_);
            held_ = -1;
        }
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int held_ = -1;
};

TEST(SwappedTree, ADirectorySwappedForALinkAfterItsScanLeaksNoBlockAndGetsNoCache) {
    if (!running_as_root()) GTEST_SKIP() << "fanotify needs root";
    Site site;
    site.put("d/paper", "the paper\n");
    site.put("d/paper.abstract", "inside the tree\n");
    site.put("d/.Links", "Name=Elsewhere\nType=1\nPath=1/\nHost=+\nPort=+\n");
    site.put_outside("outside/paper", "the paper\n");
    std::string canary = "CANARY outside the tree";
    site.put_outside("outside/paper.abstract", canary + "\n");
    site.configure("BlockExt: .abstract ABSTRACT\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();

    OpenGate gate(site.data() + "/d/.Links");
    if (!gate.armed()) GTEST_SKIP() << "fanotify permission events are not available here";
    std::string reply;
    std::thread client([&] { reply = gopher_request(server.port(), "1/d\t$\r\n"); });
    bool held = gate.wait_for_open(20000);
    if (held) {
        std::string d = site.data() + "/d";
        EXPECT_EQ(std::rename(d.c_str(), (d + ".scanned").c_str()), 0);
        EXPECT_EQ(symlink("../outside", d.c_str()), 0);
    }
    gate.release();
    client.join();
    ASSERT_TRUE(held);

    EXPECT_NE(reply.find("\t0/d/paper\tlocalhost\t"), std::string::npos) << reply;
    EXPECT_NE(reply.find("+ABSTRACT:"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("CANARY"), std::string::npos) << reply;
    EXPECT_FALSE(file_exists(site.root() + "/outside/.cache"));
    EXPECT_FALSE(file_exists(site.root() + "/outside/.cache+"));
    EXPECT_TRUE(file_exists(site.data() + "/d.scanned/.cache+"));
}

}  // namespace
}  // namespace e2e
