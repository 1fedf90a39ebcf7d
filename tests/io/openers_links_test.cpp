// Without chroot, symbolic links in the data tree lead nowhere outside it: every confining
// opener refuses what a link reaches beyond the data directory, and follows links that stay
// inside. Named pipes and devices are never opened as documents.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/globals.h"
#include "io/openers.h"
#include "io_globals_guard.h"
#include "support/temp_dir.h"

namespace {

std::string real(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? buf : "";
}

class LinkedTree : public ::testing::Test {
  protected:
    void SetUp() override {
        data = tmp.mkdir("data");
        tmp.write("outside.txt", "outside");
        tmp.mkdir("outdir");
        tmp.write("data/in.txt", "inside");
        tmp.mkdir("data/sub");
        tmp.mkdir("data/datafirst");  // a name beginning like the data directory's
        link(real(tmp.at("outside.txt")), "abs.txt");
        link("../outside.txt", "rel.txt");
        link(real(tmp.at("outdir")), "outdir");
        link("../datafirst", "sub/sibling");
        link("..", "sub/up");
        link("../in.txt", "sub/in.txt");
        link(real(data) + "/in.txt", "absin.txt");
        link("../../outdir", "sub/out");
        link(real(tmp.path()) + "/data2", "lookalike");
        tmp.mkdir("data2");
        dochroot = 0;
        IoGlobalsGuard::set_data_dir(data.c_str());
    }
    void link(const std::string& target, const std::string& name) {
        ASSERT_EQ(symlink(target.c_str(), (data + "/" + name).c_str()), 0) << name;
    }

    IoGlobalsGuard guard;
    TempDir tmp;
    std::string data;
};

const char* const kOut[] = {"/abs.txt", "/rel.txt", "/outdir", "/sub/out", "/lookalike"};
const char* const kInFiles[] = {"/in.txt", "/sub/in.txt", "/absin.txt", "/sub/up/in.txt"};
const char* const kInDirs[] = {"/sub", "/sub/up", "/sub/sibling", "/"};

TEST_F(LinkedTree, EveryOpenerRefusesWhatALinkLeadsToOutsideTheTree) {
    for (const char* path : kOut) {
        struct stat st;
        errno = 0;
        EXPECT_FALSE(ropen(path, O_RDONLY)) << path;
        EXPECT_EQ(errno, EACCES) << path;
        EXPECT_FALSE(rfopen(path, "r")) << path;
        EXPECT_EQ(rstat(path, &st), -1) << path;
        EXPECT_EQ(errno, EACCES) << path;
        EXPECT_FALSE(ropendir(path)) << path;
        EXPECT_EQ(isadir(path), -1) << path;
        ASSERT_EQ(chdir(data.c_str()), 0);
        EXPECT_EQ(rchdir(path), -1) << path;
        EXPECT_EQ(real("."), real(data)) << path;
    }
}

TEST_F(LinkedTree, LinksThatStayInsideAreFollowed) {
    for (const char* path : kInFiles) {
        UniqueFd fd = ropen(path, O_RDONLY);
        ASSERT_TRUE(fd) << path;
        char buf[16] = {};
        EXPECT_EQ(read(fd.get(), buf, sizeof buf - 1), 6) << path;
        EXPECT_STREQ(buf, "inside") << path;
        EXPECT_TRUE(rfopen(path, "r")) << path;
        EXPECT_EQ(isadir(path), 0) << path;
    }
    for (const char* path : kInDirs) {
        EXPECT_TRUE(ropendir(path)) << path;
        EXPECT_EQ(isadir(path), 1) << path;
        EXPECT_EQ(rchdir(path), 0) << path;
    }
}

TEST_F(LinkedTree, RelativeNamesAreCheckedFromTheWorkingDirectory) {
    ASSERT_EQ(rchdir("/sub"), 0);
    EXPECT_TRUE(ropen("in.txt", O_RDONLY));
    EXPECT_FALSE(ropen("out", O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(isadir("up"), 1);
    EXPECT_EQ(isadir("out"), -1);
}

TEST_F(LinkedTree, ADataDirectoryNamedThroughALinkIsItsRealPlace) {
    ASSERT_EQ(symlink(data.c_str(), tmp.at("via").c_str()), 0);
    IoGlobalsGuard::set_data_dir(tmp.at("via").c_str());
    EXPECT_TRUE(ropen("/in.txt", O_RDONLY));
    EXPECT_TRUE(ropen("/sub/in.txt", O_RDONLY));
    EXPECT_FALSE(ropen("/abs.txt", O_RDONLY));
    EXPECT_EQ(isadir("/outdir"), -1);
}

// The openers keep the data directory open. Once its descriptor is closed behind their back
// and its number taken by another directory, they must be told to forget it, and then never
// look a path up in that other directory.
TEST_F(LinkedTree, AForgottenDataDirectoryDescriptorIsNeverTakenForAnother) {
    tmp.write("outdir/only-out.txt", "outside");
    ASSERT_TRUE(ropen("/in.txt", O_RDONLY));
    std::vector<int> kept;
    for (int fd = 3; fd < 1024; fd++) {
        std::string link = "/proc/self/fd/" + std::to_string(fd);
        char buf[PATH_MAX];
        ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, static_cast<size_t>(n)) == real(data)) kept.push_back(fd);
    }
    ASSERT_FALSE(kept.empty());
    int other = open(tmp.at("outdir").c_str(), O_PATH | O_DIRECTORY);
    ASSERT_GE(other, 0);
    for (int fd : kept) ASSERT_EQ(dup2(other, fd), fd);
    close(other);
    forget_opener_descriptors();
    EXPECT_FALSE(ropen("/only-out.txt", O_RDONLY));
    UniqueFd fd = ropen("/in.txt", O_RDONLY);
    ASSERT_TRUE(fd);
    char buf[16] = {};
    EXPECT_EQ(read(fd.get(), buf, sizeof buf - 1), 6);
    for (int fd : kept) close(fd);
}

TEST_F(LinkedTree, NamedPipesAndDevicesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo((data + "/fifo").c_str(), 0644), 0);
    errno = 0;
    EXPECT_FALSE(ropen("/fifo", O_RDONLY));  // would wait for a writer for ever
    EXPECT_EQ(errno, EACCES);
    EXPECT_FALSE(rfopen("/fifo", "r"));
    dochroot = 1;  // the host's root is the data root here
    EXPECT_FALSE(ropen("/dev/null", O_RDONLY));
    EXPECT_FALSE(rfopen("/dev/zero", "r"));
    // Regular files open as before, and without O_NONBLOCK left on.
    IoGlobalsGuard::set_data_dir("/");
    UniqueFd fd = ropen((data + "/in.txt").c_str(), O_RDONLY);
    ASSERT_TRUE(fd);
    EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_NONBLOCK, 0);
    UniqueFd asked = ropen((data + "/in.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_TRUE(asked);
    EXPECT_NE(fcntl(asked.get(), F_GETFL) & O_NONBLOCK, 0);
}

}  // namespace
