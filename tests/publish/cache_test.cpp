// The menu caches: when they are fresh, which requests they answer, what they hold, and how
// they are replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "listdir_fixture.h"
#include "publish/menu_cache.h"

namespace {

// GoogleTest makes a new fixture object for each test, so each starts with caching on and a.txt in
// the tree. a_line is the menu row expected for that document.
class Cache : public ListdirTest {
  protected:
    Cache() {
        Config->caching = 1;
        tree.write("a.txt", "hello\n");
    }
    std::string file(const std::string& rel) const { return read_file(tree.at(rel)); }
    // A cache's menu: the file after the marker of this server, which it must begin with.
    std::string cache(const std::string& rel) const {
        std::string text = file(rel);
        std::string marker = menu_cache_marker();
        // An EXPECT, because ASSERT macros cannot be used in a function that returns a value.
        // Without the marker the whole text is returned, so the caller's comparison shows what the
        // file held.
        EXPECT_TRUE(text.starts_with(marker)) << rel << ": " << text;
        return text.starts_with(marker) ? text.substr(marker.size()) : text;
    }
    // Writes a cache of this server holding the menu.
    void put_cache(const std::string& rel, const std::string& menu) const {
        // The marker has to come first: a cache without it is rebuilt instead of sent, and the
        // planted menu would never reach the reply.
        tree.write(rel, menu_cache_marker() + menu);
    }
    static constexpr const char* kGplusView = "application/gopher+-menu";
    const std::string a_line = line('0', "a.txt", "0/a.txt");
};

// The limit itself counts as stale: 10 seconds of age against 10 is out of date, and a limit of 0
// makes even a new file stale. The age of 174 against 180 leaves a few seconds for the clock to
// move on while the test runs. A missing file is reported as stale, so callers need no separate
// check.
TEST_F(Cache, CachetimedoutTellsAStaleOrMissingFile) {
    tree.write("f", "x");
    struct Case {
        int age;
        int seconds;
        int stale;
    } cases[] = {
        {0, 180, 0}, {179 - 5, 180, 0}, {200, 180, 1}, {10, 10, 1}, {0, 0, 1},
    };
    for (const Case& c : cases) {
        age("f", c.age);
        EXPECT_EQ(Cachetimedout("/f", c.seconds, 0), c.stale) << c.age << " " << c.seconds;
        EXPECT_EQ(Cachetimedout("/f", c.seconds, 1), c.stale) << "the third argument counts";
    }
    EXPECT_EQ(Cachetimedout("/missing", 180, 0), 1);
}

// The first request writes the cache, which hides b.txt from the second. An age of exactly
// cache_time is enough to have the menu built again.
TEST_F(Cache, SecondPlainRequestIsAnsweredFromTheCacheUntilItIsStale) {
    std::string first = reply("/");
    EXPECT_EQ(first, a_line + ".\r\n");
    EXPECT_EQ(cache(".cache"), a_line);
    tree.write("b.txt", "new\n");
    EXPECT_EQ(reply("/"), first);
    age(".cache", Config->cache_time);
    EXPECT_EQ(reply("/"), a_line + line('0', "b.txt", "0/b.txt") + ".\r\n");
}

TEST_F(Cache, CachingOffNeitherReadsNorWritesACache) {
    Config->caching = 0;
    tree.write(".cache", "bogus\r\n");
    EXPECT_EQ(reply("/"), a_line + ".\r\n");
    // With caching on, these two requests would each write both caches. The unchanged text and the
    // absent .cache+ show that neither was touched.
    reply("/", 1, kGplusView);
    reply("/", 0, "text/html");
    EXPECT_EQ(file(".cache"), "bogus\r\n");
    EXPECT_FALSE(exists(".cache+"));
}

TEST_F(Cache, OnlyGplusMenusAndPagesWriteTheGplusCache) {
    struct Case {
        int is_gplus;
        const char* view;
        bool plus;
    } cases[] = {
        {0, nullptr, false},
        {1, "application/gopher-menu", false},
        {0, "Directory/recursive", false},
        {1, kGplusView, true},
        {0, "text/html", true},
    };
    // Both files are removed before each request, as a cache left by the previous case could
    // answer this one or make the check for .cache+ succeed by itself.
    for (const Case& c : cases) {
        ::unlink(tree.at(".cache").c_str());
        ::unlink(tree.at(".cache+").c_str());
        reply("/", c.is_gplus, c.view);
        const char* view = c.view != nullptr ? c.view : "none";
        EXPECT_EQ(cache(".cache"), a_line) << view;
        EXPECT_EQ(exists(".cache+"), c.plus) << view;
    }
}

// A cache answers later requests, so a ticket stored in it would be repeated to them. The reply
// carries the ticket in front of the path, while both caches must hold the same row without it.
TEST_F(Cache, CachesHoldTheMenuWithoutTicketHeaderOrEndLine) {
    Gticket.set("*bob ABC ");
    std::string got = reply("/", 1, kGplusView);
    ASSERT_EQ(got.rfind("+-1\r\n+INFO: 0a.txt\t*bob ABC 0/a.txt\t", 0), 0u) << got;
    // Drops the header "+-1\r\n", 5 bytes, and the end line ".\r\n", 3 bytes, 8 in all.
    std::string listing = got.substr(5, got.size() - 8);
    std::string untagged = listing;
    // The assertion above guarantees that the ticket is found; replace would throw on npos. One
    // document means one ticket, 9 characters with its trailing blank.
    untagged.replace(untagged.find("*bob ABC "), 9, "");
    EXPECT_EQ(cache(".cache+"), untagged);
    EXPECT_EQ(cache(".cache"), a_line);
    struct stat st;
    ASSERT_EQ(::stat(tree.at(".cache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// No such item exists in the tree, so a reply that names it can only come from the cache. The
// header and the end line are added around the stored text.
TEST_F(Cache, FreshGplusCacheIsSentAsItStands) {
    std::string cached = "+INFO: 0Fake\t0/fake\tfar.example\t70\t+\r\n+ABSTRACT:\r\n old\r\n";
    put_cache(".cache+", cached);
    EXPECT_EQ(reply("/", 1, kGplusView), "+-1\r\n" + cached + ".\r\n");
}

// A small cache goes out from memory with the end line, a large one by sendfile: both whole,
// whatever the size around the 16 KiB between them.
TEST_F(Cache, AFreshCacheOfAnySizeIsSentWholeWithTheEndLine) {
    std::string marker = menu_cache_marker();
    // The sizes are those of the menu alone. The third and fourth make the whole file, marker
    // included, 16383 and 16384 bytes long; the fifth makes the menu by itself 16384. With 0 the
    // file is only a marker, which is still a valid cache of an empty menu.
    for (size_t size : {size_t{0}, size_t{1}, 16384 - marker.size() - 1, 16384 - marker.size(),
                        size_t{16384}, size_t{100000}}) {
        std::string menu;
        for (int i = 0; menu.size() < size; i++)
            menu += line('0', ("f" + std::to_string(i)).c_str(), "0/f");
        // The cut may fall inside a row. That is intended: the reply must repeat the bytes
        // whatever they are.
        menu.resize(size, 'x');
        put_cache(".cache", menu);
        EXPECT_EQ(reply("/"), menu + ".\r\n") << size;
    }
}

// Caches made by a server that announces another host or port, or by one that wrote no
// marker, name the wrong server: they are rebuilt, whatever their form.
TEST_F(Cache, ACacheMadeForAnotherHostOrPortIsRebuilt) {
    std::string port = std::to_string(kScanPort);
    const std::string foreign[] = {
        "", std::string("#menud cache\t") + kScanHost + "\t" + std::to_string(kScanPort + 1) + "\n",
        "#menud cache\tfar.example\t" + port + "\n",
        std::string("#menud cache\t") + kScanHost + "\t" + port,  // cut short
    };
    for (const std::string& marker : foreign) {
        tree.write(".cache", marker + "0Fake\t0/fake\tfar.example\t70\t+\r\n");
        // Both files are planted, because a plain request can also be answered from .cache+, as
        // the test of the stale plain cache shows.
        tree.write(".cache+", marker + "+INFO: 0Fake\t0/fake\tfar.example\t70\t+\r\n");
        EXPECT_EQ(reply("/"), a_line + ".\r\n") << marker;
        EXPECT_EQ(cache(".cache"), a_line) << marker;
        // Planted again so that the Gopher+ request meets a foreign cache of its own, whatever the
        // plain request did with the first.
        tree.write(".cache+", marker + "+INFO: 0Fake\t0/fake\tfar.example\t70\t+\r\n");
        std::string got = reply("/", 1, kGplusView);
        EXPECT_EQ(got.find("Fake"), std::string::npos) << marker << got;
        EXPECT_EQ(cache(".cache+"), got.substr(5, got.size() - 8)) << marker;
    }
}

// The filter shapes the reply, not the cache. The first half shows that a fresh cache with other
// blocks is not passed on whole. In the second the reply lacks +ADMIN while the new cache has it;
// a cache of only the filtered blocks would leave later unfiltered requests short.
TEST_F(Cache, FilteredRequestIsNeverCopiedFromTheCacheAndCachesEverything) {
    put_cache(".cache+", "+INFO: 0Fake\t0/fake\tfar.example\t70\t+\r\n+ABSTRACT:\r\n old\r\n");
    std::string got = reply("/", 1, kGplusView, "+VIEWS");
    EXPECT_EQ(got.find("+ABSTRACT:"), std::string::npos) << got;

    ::unlink(tree.at(".cache+").c_str());
    got = reply("/", 1, kGplusView, "+VIEWS");
    EXPECT_EQ(got.find("+ADMIN:"), std::string::npos) << got;
    EXPECT_NE(cache(".cache+").find("+ADMIN:"), std::string::npos) << cache(".cache+");
    EXPECT_NE(cache(".cache+").find("+VIEWS:"), std::string::npos) << cache(".cache+");
}

TEST_F(Cache, MenuReadBackFromAFreshGplusCacheIsNotWrittenAgain) {
    reply("/", 1, kGplusView);
    // st_mtime counts whole seconds, so a rewrite within the second of the first request would go
    // unnoticed. Thirty seconds of age make it visible.
    age(".cache", 30);
    age(".cache+", 30);
    struct stat before;
    ASSERT_EQ(::stat(tree.at(".cache+").c_str(), &before), 0);
    reply("/", 0, "text/html");
    struct stat after;
    ASSERT_EQ(::stat(tree.at(".cache+").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    ASSERT_EQ(::stat(tree.at(".cache").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
}

// The plain menu is taken from the fresh .cache+ instead: its row is the +INFO line without the
// "+INFO: " in front.
TEST_F(Cache, StalePlainCacheIsNeverSent) {
    put_cache(".cache", "3stale\t\terror.host\t1\r\n");
    age(".cache", Config->cache_time + 1);
    put_cache(".cache+", "+INFO: 0Fake\t0/fake\tfar.example\t70\t+\r\n");
    // The cast gives both list elements the same pointer type, without which the list's type could
    // not be deduced.
    for (const char* view : {"application/gopher-menu", static_cast<const char*>(nullptr)}) {
        std::string got = reply("/", 0, view);
        EXPECT_EQ(got.find("stale"), std::string::npos) << got;
        EXPECT_EQ(got, "0Fake\t0/fake\tfar.example\t70\t+\r\n.\r\n");
    }
}

// The hard link makes .cache and keep one file, and .cache+ is a symbolic link to target. Opening
// either name for writing would change the file outside, whereas renaming a finished file over the
// name replaces only the link.
TEST_F(Cache, NewCacheReplacesTheOldFileInsteadOfWritingIntoIt) {
    // Another server process still reading the old cache sees it whole, and a cache that is
    // a link to some other file never writes into that file.
    TempDir outside;
    std::string keep = outside.write("keep", "kept\r\n");
    ASSERT_EQ(::link(keep.c_str(), tree.at(".cache").c_str()), 0);
    age(".cache", Config->cache_time + 1);
    std::string target = outside.write("target", "untouched");
    struct utimbuf old;
    old.actime = old.modtime = std::time(nullptr) - Config->cache_time - 1;
    ASSERT_EQ(::utime(target.c_str(), &old), 0);
    ASSERT_EQ(::symlink(target.c_str(), tree.at(".cache+").c_str()), 0);
    // Stands for the other process: a descriptor opened before the request keeps the old file
    // readable after its name has gone to the new one.
    int reader = ::open(tree.at(".cache").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);

    reply("/", 1, kGplusView);

    char buf[16] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf - 1), 6);
    ::close(reader);
    EXPECT_STREQ(buf, "kept\r\n");
    EXPECT_EQ(read_file(keep), "kept\r\n");
    EXPECT_EQ(cache(".cache"), a_line);
    EXPECT_EQ(read_file(target), "untouched");
    struct stat st;
    // lstat looks at the name itself; stat would follow a link that was still there and report its
    // target as a regular file.
    ASSERT_EQ(::lstat(tree.at(".cache+").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // No temporary file is left behind.
    EXPECT_EQ(reply("/").find(".cache"), std::string::npos);
    std::vector<std::string> caches;
    for (const auto& e : std::filesystem::directory_iterator(tree.path())) {
        std::string name = e.path().filename();
        if (name.rfind(".cache", 0) == 0) caches.push_back(name);
    }
    // The order of a directory scan is unspecified, hence the sort before comparing.
    std::sort(caches.begin(), caches.end());
    EXPECT_EQ(caches, (std::vector<std::string>{".cache", ".cache+"}));
}

// What such a rule lets through depends on the client, so a cached menu would show one client's
// entries to others. Neither form of the cache may be written, though the reply itself includes
// the entry.
TEST_F(Cache, MenuShapedByADomainRuleIsNotCached) {
    tree.write(".Links",
               "Name=Only for example\nType=0\nPath=0/a.txt\nHost=+\nPort=+\n"
               "Domain=example\n");
    std::string got = reply("/", 1, kGplusView);
    EXPECT_NE(got.find("Only for example"), std::string::npos) << got;
    EXPECT_FALSE(exists(".cache"));
    EXPECT_FALSE(exists(".cache+"));
}

// The two caches are replaced independently: failure on .cache must not stop .cache+ from being
// written, nor reach the client. The full list of names also shows that the temporary file of the
// failed attempt is gone.
TEST_F(Cache, CacheThatCannotBeReplacedLeavesTheReplyAndTheOtherCacheAlone) {
    tree.mkdir(".cache");  // a directory: no file can be renamed over it, not even by root
    std::string got = reply("/", 1, kGplusView);
    EXPECT_EQ(got.rfind("+-1\r\n+INFO: 0a.txt\t", 0), 0u) << got;
    EXPECT_EQ(cache(".cache+"), got.substr(5, got.size() - 8));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tree.path()))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".cache", ".cache+", "a.txt"}));
    // Nor is the directory ever taken for a fresh cache.
    EXPECT_EQ(reply("/"), a_line + ".\r\n");
}

TEST_F(Cache, CacheThatCannotBeWrittenLeavesTheReplyAlone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into any directory";
    tree.mkdir("ro");
    tree.write("ro/in.txt", "x\n");
    // The mode is put back at the end, since files can be removed only from a writable directory.
    // Keep the checks in between as EXPECT: a failing ASSERT would return before that.
    ASSERT_EQ(::chmod(tree.at("ro").c_str(), 0555), 0);
    EXPECT_EQ(reply("/ro"), line('0', "in.txt", "0/ro/in.txt") + ".\r\n");
    EXPECT_FALSE(exists("ro/.cache"));
    ::chmod(tree.at("ro").c_str(), 0755);
}

}  // namespace
