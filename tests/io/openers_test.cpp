/*
 * Runs the path openers on real temporary trees and checks which file or directory each call
 * reaches. The fixture puts a secret.txt holding "inside" in the data tree and one holding
 * "outside" just above it, so the content read back tells where a path led. The result depends on
 * process-wide state: dochroot, the data directory and, for relative names, the working directory,
 * so tests set these before they call an opener. The Fixfile tests look at the path text alone and
 * need no such tree, while the link and password cases need real files because a name does not
 * settle them.
 */
#include "io/openers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>

#include "io/globals.h"
#include "io_globals_guard.h"
#include "support/temp_dir.h"

namespace {

bool cloexec(int fd) {
    return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

// A read error ends the loop just as the end of the file does, so callers assert that the
// descriptor is valid first.
std::string read_fd(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// A set makes the result independent of the order in which readdir delivers entries. "." and ".."
// are kept, so an exact comparison has to list them too.
std::set<std::string> names(DIR* d) {
    std::set<std::string> out;
    while (struct dirent* e = readdir(d)) out.insert(e->d_name);
    return out;
}

// Resolves links, so that two spellings of one directory compare equal; yields an empty string
// when realpath fails.
std::string real(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? buf : "";
}

// A data tree below an outer directory that holds files of the same names, so a path that
// climbs out of the tree would open the outer file.
class ConfinedOpeners : public ::testing::Test {
  protected:
    void SetUp() override {
        data = tmp.mkdir("data");
        tmp.write("secret.txt", "outside");
        tmp.write("data/secret.txt", "inside");
        tmp.write("data/docs/a.txt", "doc");
        tmp.write("data/etc/passwd", "root:x:0:0::/:/bin/sh\n");
        tmp.mkdir("outerdir/only_outside");
        dochroot = 0;
        IoGlobalsGuard::set_data_dir(data.c_str());
    }

    // Members are destroyed in reverse order, so guard outlives both tmp and data.
    IoGlobalsGuard guard;
    TempDir tmp;
    std::string data;
};

// ropen and rfopen refuse the path with EACCES.
void expect_refused(const char* path) {
    // Cleared so that an EACCES left by an earlier call cannot satisfy the first check.
    errno = 0;
    EXPECT_FALSE(ropen(path, O_RDONLY)) << path;
    EXPECT_EQ(errno, EACCES) << path;
    EXPECT_EQ(rfopen(path, "r"), nullptr) << path;
    EXPECT_EQ(errno, EACCES) << path;
}

// Each spelling has to end at the data tree's own secret.txt. The fourth gets there only if the
// quote is removed before ".." is looked for; otherwise "..'" would be an ordinary name that does
// not exist.
const char* const kEscapes[] = {"/../secret.txt", "/../../../secret.txt", "/./../secret.txt",
                                "/..'/secret.txt", "//..//secret.txt"};

}  // namespace

TEST(Fixfile, WithoutChrootPutsTheDataDirectoryInFrontOfAbsolutePaths) {
    IoGlobalsGuard guard;
    dochroot = 0;
    IoGlobalsGuard::set_data_dir("/srv/data");
    // A ".." is dropped, not resolved: "/../../etc/passwd" loses both and becomes "/etc/passwd"
    // before the data directory goes in front. "../../etc" loses them too, but gets no prefix
    // because it did not begin with a slash.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/docs/a.txt", "/srv/data/docs/a.txt"},
        {"/../../etc/passwd", "/srv/data/etc/passwd"},
        {"", "/srv/data"},
        {"/", "/srv/data/"},
        {"notes", "notes"},  // the server's own relative paths stay relative
        {"../../etc", "etc"},
        {"/x//y/./z", "/srv/data/x/y/z"},
    };
    for (const auto& c : cases) EXPECT_EQ(fixfile(c.in), c.out) << c.in;
}

TEST(Fixfile, WithChrootIsTheCleanedPath) {
    IoGlobalsGuard guard;
    dochroot = 1;
    IoGlobalsGuard::set_data_dir("/srv/data");
    EXPECT_EQ(fixfile("/docs/./a.txt"), "/docs/a.txt");
    // The only component is dropped and no data directory is added, so nothing is left.
    EXPECT_EQ(fixfile(".."), "");
    EXPECT_EQ(fixfile("/../etc/passwd"), "/etc/passwd");
    EXPECT_EQ(fixfile("//a///b"), "/a/b");
}

TEST(Fixfile, RefusesAResultThatDoesNotFitInsteadOfOverflowing) {
    IoGlobalsGuard guard;
    dochroot = 0;
    std::string dir = "/" + std::string(kDataDirMax - 2, 'd');  // 255 characters
    IoGlobalsGuard::set_data_dir(dir.c_str());
    // Sized so that directory and path together have kFixfileMax - 1 characters: 255 for dir, 1
    // for the slash and kFixfileMax - 257 for the rest. One more character must be refused, which
    // fixfile_checked reports as false and fixfile as an empty string.
    std::string fits = "/" + std::string(kFixfileMax - 1 - dir.size() - 1, 'f');
    std::string out;
    ASSERT_TRUE(fixfile_checked(fits.c_str(), out));
    EXPECT_EQ(out.size(), static_cast<size_t>(kFixfileMax - 1));
    std::string too_long = fits + "f";
    EXPECT_FALSE(fixfile_checked(too_long.c_str(), out));
    EXPECT_EQ(fixfile(too_long.c_str()), "");
    // Dots that clean away do not count against the room.
    std::string dotted = std::string(3000, '/') + "./" + "x";
    EXPECT_EQ(fixfile(dotted.c_str()), dir + "/x");

    dochroot = 1;
    // With dochroot set no prefix takes up room, so the path has to be too long by itself. The
    // openers must report that as ENAMETOOLONG and not go on with the empty result, which without
    // chroot stands for the data root.
    std::string huge = "/" + std::string(kFixfileMax, 'h');
    EXPECT_EQ(fixfile(huge.c_str()), "");
    errno = 0;
    EXPECT_FALSE(ropen(huge.c_str(), O_RDONLY));
    EXPECT_EQ(errno, ENAMETOOLONG);
    struct stat st;
    EXPECT_EQ(rstat(huge.c_str(), &st), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(AnchorClientPath, GivesEveryClientPathALeadingSlash) {
    EXPECT_EQ(anchor_client_path("etc"), "/etc");
    EXPECT_EQ(anchor_client_path(""), "/");
    EXPECT_EQ(anchor_client_path("/docs/a.txt"), "/docs/a.txt");
    // Only the slash is added here; the ".." stays for fixfile to drop.
    EXPECT_EQ(anchor_client_path("../x"), "/../x");
}

TEST_F(ConfinedOpeners, AnchoredRelativeSelectorNamesTheDataTreeNotTheWorkingDirectory) {
    // Working in the outer directory, the selector "secret.txt" still means the data tree's.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    UniqueFd fd = ropen(anchor_client_path("secret.txt").c_str(), O_RDONLY);
    ASSERT_TRUE(fd);
    EXPECT_EQ(read_fd(fd.get()), "inside");
    // The selector "1etc" lists the data tree's etc, never the host's.
    DirPtr d = ropendir(anchor_client_path("etc").c_str());
    ASSERT_TRUE(d);
    EXPECT_EQ(names(d.get()), (std::set<std::string>{".", "..", "passwd"}));
}

TEST_F(ConfinedOpeners, RopenAndRfopenNeverClimbOutOfTheDataTree) {
    for (const char* path : kEscapes) {
        UniqueFd fd = ropen(path, O_RDONLY);
        ASSERT_TRUE(fd) << path;
        // A valid descriptor alone would prove nothing, since the outer file of the same name
        // opens as well.
        EXPECT_EQ(read_fd(fd.get()), "inside") << path;
        FilePtr f = rfopen(path, "r");
        ASSERT_TRUE(f) << path;
        char buf[32] = {};
        ASSERT_NE(std::fgets(buf, sizeof buf, f.get()), nullptr);
        EXPECT_STREQ(buf, "inside") << path;
    }
}

TEST_F(ConfinedOpeners, RstatRopendirAndRchdirNeverClimbOutOfTheDataTree) {
    struct stat inside;
    ASSERT_EQ(stat((data + "/secret.txt").c_str(), &inside), 0);
    for (const char* path : kEscapes) {
        struct stat st;
        ASSERT_EQ(rstat(path, &st), 0) << path;
        // rstat gives no content to compare, so the inode number identifies the file.
        EXPECT_EQ(st.st_ino, inside.st_ino) << path;
    }
    // These all reduce to the data root; "/.'./" turns into "/../" once its quote is gone.
    for (const char* path : {"/..", "/../..", "/./../..", "/.'./", ""}) {
        DirPtr d = ropendir(path);
        ASSERT_TRUE(d) << path;
        std::set<std::string> seen = names(d.get());
        EXPECT_TRUE(seen.count("docs")) << path;
        EXPECT_FALSE(seen.count("outerdir")) << path;
        ASSERT_EQ(rchdir(path), 0) << path;
        EXPECT_EQ(real("."), real(data)) << path;
    }
    // Without its ".." this names /outerdir, which the data tree lacks. It would succeed only by
    // climbing out.
    EXPECT_EQ(ropendir("/../outerdir"), nullptr);
    EXPECT_EQ(rchdir("/../outerdir"), -1);
}

TEST_F(ConfinedOpeners, ChangingToTheDataRootWithoutChrootMeansTheDataDirectory) {
    // Starting outside the tree keeps the next check from passing when the directory was never
    // changed.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    ASSERT_EQ(chdir_data_root(), 0);
    EXPECT_EQ(real("."), real(data));
    ASSERT_EQ(rchdir("/"), 0);
    EXPECT_EQ(real("."), real(data));
}

TEST_F(ConfinedOpeners, TheDataTreesPasswordFileIsNeverOpenedThroughTheConfinedOpeners) {
    // The symbolic and the hard link reach the password file under other names, so a check of the
    // path text alone would let "/pw" and "/docs/hard" through. "/./etc/../passwd" belongs in the
    // list because dropping ".." leaves "/etc/passwd", not "/passwd".
    ASSERT_EQ(symlink("etc/passwd", (data + "/pw").c_str()), 0);
    ASSERT_EQ(link((data + "/etc/passwd").c_str(), (data + "/docs/hard").c_str()), 0);
    for (const char* path : {"/etc/passwd", "//etc//passwd", "/./etc/../passwd", "/pw",
                             "/docs/hard", "/../etc/passwd"})
        expect_refused(path);
    // Opening it for writing is refused before anything is truncated.
    EXPECT_FALSE(ropen("/etc/passwd", O_WRONLY | O_TRUNC));
    EXPECT_EQ(read_file(data + "/etc/passwd"), "root:x:0:0::/:/bin/sh\n");
    // The server's own look-up of the file goes through the unconfined openers.
    EXPECT_NE(ufopen((data + "/etc/passwd").c_str(), "r"), nullptr);
    struct stat st;
    ASSERT_EQ(rstat("/etc/passwd", &st), 0);
    EXPECT_TRUE(is_data_tree_passwd(st));
    ASSERT_EQ(rstat("/docs/a.txt", &st), 0);
    EXPECT_FALSE(is_data_tree_passwd(st));
    EXPECT_TRUE(ropen("/docs/a.txt", O_RDONLY));
}

TEST_F(ConfinedOpeners, ConvertedTextCopiesAreNeverOpenedThroughTheConfinedOpeners) {
    tmp.write("data/docs/.cache.text.a.txt", "doc");
    tmp.write("data/.cache.text.x.tmpAbCdEf", "doc");
    for (const char* path : {"/docs/.cache.text.a.txt", "//docs/./.cache.text.a.txt",
                             "docs/.cache.text.a.txt", "/.cache.text.x.tmpAbCdEf"})
        expect_refused(path);
    // ropen_entry is given a bare name here, which is looked up in the working directory.
    ASSERT_EQ(rchdir("/docs"), 0);
    struct stat st;
    EXPECT_FALSE(ropen_entry(".cache.text.a.txt", DT_REG, O_RDONLY, &st));
    // Other names that begin alike are documents like any other.
    tmp.write("data/docs/.cache.textual", "doc");
    EXPECT_TRUE(ropen("/docs/.cache.textual", O_RDONLY));
    EXPECT_TRUE(ropen_entry(".cache.textual", DT_REG, O_RDONLY, &st));
}

TEST_F(ConfinedOpeners, EveryDescriptorIsCloseOnExec) {
    UniqueFd r = ropen("/docs/a.txt", O_RDONLY);
    UniqueFd u = uopen((data + "/docs/a.txt").c_str(), O_RDONLY);
    FilePtr rf = rfopen("/docs/a.txt", "r");
    FilePtr uf = ufopen((data + "/docs/a.txt").c_str(), "rb");
    DirPtr rd = ropendir("/docs");
    DirPtr ud = uopendir(data.c_str());
    ASSERT_TRUE(r && u && rf && uf && rd && ud);
    EXPECT_TRUE(cloexec(r.get()));
    EXPECT_TRUE(cloexec(u.get()));
    EXPECT_TRUE(cloexec(fileno(rf.get())));
    EXPECT_TRUE(cloexec(fileno(uf.get())));
    EXPECT_TRUE(cloexec(dirfd(rd.get())));
    EXPECT_TRUE(cloexec(dirfd(ud.get())));
}

TEST_F(ConfinedOpeners, UnconfinedOpenersTakeThePathAsItStands) {
    std::string outer = tmp.at("secret.txt");
    UniqueFd fd = uopen(outer.c_str(), O_RDONLY);
    ASSERT_TRUE(fd);
    EXPECT_EQ(read_fd(fd.get()), "outside");
    struct stat st;
    EXPECT_EQ(ustat(outer.c_str(), &st), 0);
    ASSERT_EQ(uchdir(tmp.at("outerdir").c_str()), 0);
    EXPECT_EQ(real("."), real(tmp.at("outerdir")));
}

TEST_F(ConfinedOpeners, IsadirTellsDirectoriesFromFilesAndEverythingElse) {
    // A pipe exists but is neither file nor directory, so it gets the same -1 as a missing path.
    ASSERT_EQ(mkfifo((data + "/fifo").c_str(), 0644), 0);
    EXPECT_EQ(isadir("/docs"), 1);
    EXPECT_EQ(isadir("/"), 1);
    EXPECT_EQ(isadir("/docs/a.txt"), 0);
    EXPECT_EQ(isadir("/missing"), -1);
    EXPECT_EQ(isadir("/fifo"), -1);
    dochroot = 1;  // paths as they stand: a device
    EXPECT_EQ(isadir("/dev/null"), -1);
}

TEST(RchdirDebug, ReportsTheFixedDirectory) {
    IoGlobalsGuard guard;
    TempDir tmp;
    tmp.mkdir("sub");
    dochroot = 0;
    IoGlobalsGuard::set_data_dir(tmp.path().c_str());
    DEBUG = 1;
    testing::internal::CaptureStderr();
    int rc = rchdir("/../sub");
    std::string err = testing::internal::GetCapturedStderr();
    // Checked only after the capture has ended, so a failing assertion cannot leave stderr
    // captured.
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(err, "Changing to directory " + tmp.path() + "/sub\n");
}

TEST(Dequote1, RemovesEveryQuote) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a\"\"b", "ab"}, {"'x'\"y\"", "xy"}, {"plain", "plain"}, {"''", ""}};
    for (const auto& c : cases) {
        std::string buf = c.in;
        dequote1(buf.data());
        // The pointer form shortens the text in place but cannot change the string's size, so this
        // compares up to the terminator. The string form must adjust the size as well.
        EXPECT_STREQ(buf.c_str(), c.out) << c.in;
        std::string s = c.in;
        dequote1(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}
