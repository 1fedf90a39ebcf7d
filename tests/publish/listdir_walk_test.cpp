// The recursive walk: the menus of a whole subtree in one reply, each directory once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "listdir_fixture.h"

namespace {

// Checks the walking view of a directory: one request returns the menus of the directory and of
// those below it, closed by a single end line. Each test builds a data tree, sends a request
// through the fixture and compares the reply whole or counts marker strings in it. Between them
// the tests cover visiting order, loops, items on other servers, cached menus and mail folders.
class Walk : public ListdirTest {
  protected:
    static constexpr const char* kWalkView = "Directory/recursive";
    static size_t occurrences(const std::string& text, const std::string& part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            n++;
        return n;
    }
};

TEST_F(Walk, SendsEveryMenuLastFoundFirstThenOneEndLine) {
    tree.write("a/x.txt", "x\n");
    tree.write("b/y.txt", "y\n");
    tree.write("b/c/z.txt", "z\n");
    std::string root = line('1', "a", "1/a") + line('1', "b", "1/b");
    std::string b = line('1', "c", "1/b/c") + line('0', "y.txt", "0/b/y.txt");
    std::string c = line('0', "z.txt", "0/b/c/z.txt");
    std::string a = line('0', "x.txt", "0/a/x.txt");
    // The root finds a, then b. The last found is taken first, so b comes next. It adds c, which
    // goes ahead of a, still waiting from the root.
    EXPECT_EQ(reply("/", 0, kWalkView), root + b + c + a + ".\r\n");
    EXPECT_EQ(reply("/", 1, "Directory+/recursive"), "+-1\r\n" + root + b + c + a + ".\r\n");
}

TEST_F(Walk, VisitsEachDirectoryOnceThroughLoops) {
    tree.write("a/x.txt", "x\n");
    // Following this link without remembering visited directories would lead from /a to the root
    // and back without end.
    ASSERT_EQ(::symlink("..", tree.at("a/up").c_str()), 0);  // back to the root
    ASSERT_EQ(::symlink("a", tree.at("again").c_str()), 0);  // /a a second time
    // Link files naming the root and /a in other spellings.
    tree.write("b/.Links",
               "Name=Top\nType=1\nPath=1/\nHost=+\nPort=+\n\n"
               "Name=Other a\nType=1\nPath=1//a/./\nHost=+\nPort=+\n");
    std::string got = reply("/", 0, kWalkView);
    EXPECT_EQ(occurrences(got, "0x.txt\t"), 1u) << got;    // /a, once in all its names
    // Only the root menu holds this line, so its count is the number of times the root was sent.
    EXPECT_EQ(occurrences(got, "1b\t1/b\t"), 1u) << got;   // the root menu, once
    EXPECT_EQ(occurrences(got, "1Top\t1/\t"), 1u) << got;  // the menu of /b, once
    EXPECT_EQ(got.substr(got.size() - 3), ".\r\n");
    EXPECT_EQ(occurrences(got, ".\r\n"), 1u) << got;
}

TEST_F(Walk, ItemsOfOtherServersAreNotWalked) {
    // The scan hides dot names, so .priv can be reached only through a link item.
    tree.write(".priv/secret.txt", "s\n");
    tree.write(".Links",
               "Name=Far\nType=1\nPath=1/.priv\nHost=far.example\nPort=7070\n\n"
               "Name=Other port\nType=1\nPath=1/.priv\nHost=+\nPort=71\n");
    std::string got = reply("/", 0, kWalkView);
    EXPECT_NE(got.find("1Far\t"), std::string::npos) << got;
    EXPECT_EQ(got.find("secret.txt"), std::string::npos) << got;

    // The same path with this server's host and port is walked, so above it was the address that
    // stopped the walk.
    tree.write(".Links", "Name=Ours\nType=1\nPath=1/.priv\nHost=+\nPort=+\n");
    EXPECT_NE(reply("/", 0, kWalkView).find("0secret.txt\t0/.priv/secret.txt\t"),
              std::string::npos);
}

TEST_F(Walk, GoesOnBelowADirectoryAnsweredFromItsCache) {
    Config->caching = 1;
    tree.write("a/deep/z.txt", "z\n");
    std::string first = reply("/", 0, kWalkView);
    ASSERT_NE(first.find("0z.txt\t0/a/deep/z.txt\t"), std::string::npos) << first;
    // Neither new file may show up: both /a and /a/deep must answer from the caches left by the
    // first walk.
    tree.write("a/new.txt", "n\n");
    tree.write("a/deep/new.txt", "n\n");
    EXPECT_EQ(reply("/", 0, kWalkView), first);
}

TEST_F(Walk, ListsTheMessagesOfMailFoldersInPlace) {
    tree.write("box/inbox",
               "From alice@example.org Mon Dec  1 10:00:00 2025\nSubject: first\n\nbody one\n"
               "From bob@example.org Tue Dec  2 11:30:00 2025\nSubject: second\n\nbody two\n");
    std::string got = reply("/", 0, kWalkView);
    size_t folder = got.find("\t1/box\t");
    // The first message starts at byte 0, so its range is known up to the dash.
    size_t first = got.find("0first\tR0-");
    size_t second = got.find("0second\tR");
    ASSERT_NE(folder, std::string::npos) << got;
    ASSERT_NE(first, std::string::npos) << got;
    ASSERT_NE(second, std::string::npos) << got;
    EXPECT_LT(first, second);
    EXPECT_EQ(occurrences(got, ".\r\n"), 1u) << got;
}

}  // namespace
