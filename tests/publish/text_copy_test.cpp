// Converted copies of text documents: a reply is the same with and without a copy; a copy is
// made of a settled document, sent while the document keeps its identity, replaced when it
// changes, never made of a range, a program's output or without caching, and never served
// under its own name.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "config/server_config.h"
#include "doc_fixture.h"
#include "io/globals.h"
#include "io/openers.h"
#include "publish/document.h"
#include "publish/text_copy.h"

namespace {

class TextCopy : public DocTest {
  protected:
    std::string get(const std::string& path, long start = 0, long end = -1) {
        return text_at(path, start, end);
    }

    // The names of the copies (and temporary copies) in the data tree's top directory.
    std::vector<std::string> copies() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(data.path().c_str());
        while (struct dirent* e = d != nullptr ? ::readdir(d) : nullptr)
            if (std::string(e->d_name).rfind(kTextCopyPrefix, 0) == 0) out.push_back(e->d_name);
        if (d != nullptr) ::closedir(d);
        return out;
    }

    std::string copy_of(const std::string& name) const {
        return read_file(data.at(kTextCopyPrefix + name));
    }

    // Puts other bytes of the same length after the copy's first line.
    void change_copy_body(const std::string& name, const std::string& body) const {
        std::string copy = copy_of(name);
        size_t nl = copy.find('\n');
        ASSERT_NE(nl, std::string::npos);
        ASSERT_EQ(copy.size() - nl - 1, body.size());
        data.write(kTextCopyPrefix + name, copy.substr(0, nl + 1) + body, 0600);
    }

    TextCopiesOfEveryFile every_file;
};

std::string crlf(const std::string& lf) {
    std::string out;
    for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST_F(TextCopy, ACurrentCopyIsSentAndAChangedDocumentIsConvertedAfresh) {
    data.write("doc.txt", "one\ntwo\n");
    ASSERT_EQ(get("/doc.txt"), "one\r\ntwo\r\n.\r\n");
    // A copy whose first line names the document is what goes out: change its bytes.
    change_copy_body("doc.txt", "ONE\r\nTWO\r\n.\r\n");
    EXPECT_EQ(get("/doc.txt"), "ONE\r\nTWO\r\n.\r\n");
    EXPECT_EQ(text_at("/doc.txt", 0, -1, 1), "+-1\r\nONE\r\nTWO\r\n.\r\n");

    // Another size.
    data.write("doc.txt", "three\n");
    EXPECT_EQ(get("/doc.txt"), "three\r\n.\r\n");
    EXPECT_EQ(text_copy_body("doc.txt"), "three\r\n.\r\n");
    // The same size under a new inode (a new file renamed into place).
    std::string next = data.write("doc.txt.new", "seven\n");
    ASSERT_EQ(::rename(next.c_str(), data.at("doc.txt").c_str()), 0);
    EXPECT_EQ(get("/doc.txt"), "seven\r\n.\r\n");
    EXPECT_EQ(text_copy_body("doc.txt"), "seven\r\n.\r\n");
    // A copy of another document, one with a broken first line, or one cut short, is
    // replaced.
    data.write("other.txt", "SEVEN\n");
    ASSERT_EQ(get("/other.txt"), "SEVEN\r\n.\r\n");
    std::string copy = copy_of("doc.txt");
    for (std::string bad : {copy_of("other.txt"), std::string("garbage\nseven\r\n.\r\n"),
                            copy.substr(0, copy.size() - 1), copy + "x", std::string()}) {
        data.write(kTextCopyPrefix + std::string("doc.txt"), bad, 0600);
        EXPECT_EQ(get("/doc.txt"), "seven\r\n.\r\n") << bad;
        EXPECT_EQ(copy_of("doc.txt"), copy) << bad;
    }
    EXPECT_EQ(copies().size(), 2u);
}

TEST_F(TextCopy, OnlyTheServerMayReadACopyAndOnlyItsOwnCopiesAreBelieved) {
    data.write("doc.txt", "one\ntwo\n");
    ASSERT_EQ(get("/doc.txt"), "one\r\ntwo\r\n.\r\n");
    std::string copy = data.at(kTextCopyPrefix + std::string("doc.txt"));
    struct stat st;
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A copy that others may read or write is not the server's own: it is replaced.
    change_copy_body("doc.txt", "ONE\r\nTWO\r\n.\r\n");
    ASSERT_EQ(::chmod(copy.c_str(), 0620), 0);
    EXPECT_EQ(get("/doc.txt"), "one\r\ntwo\r\n.\r\n");
    EXPECT_EQ(text_copy_body("doc.txt"), "one\r\ntwo\r\n.\r\n");
    // Nor is one that another user owns (which only the super-user can make here).
    change_copy_body("doc.txt", "ONE\r\nTWO\r\n.\r\n");
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs the super-user";
    ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(copy.c_str(), 0600), 0);
    EXPECT_EQ(get("/doc.txt"), "one\r\ntwo\r\n.\r\n");
}

TEST_F(TextCopy, NoCopyOfAFreshOrSmallDocumentOfARangeOrAProgramOrWithoutCaching) {
    data.write("doc.txt", "a\n.\nb\n");
    text_copy_policy.settle_seconds = 3600;
    EXPECT_EQ(get("/doc.txt"), "a\r\n..\r\nb\r\n.\r\n");
    text_copy_policy = TextCopyPolicy{1 << 20, 0};
    EXPECT_EQ(get("/doc.txt"), "a\r\n..\r\nb\r\n.\r\n");
    text_copy_policy = TextCopyPolicy{0, 0};
    EXPECT_EQ(get("/doc.txt", 2, 4), "..\r\n.\r\n");
    EXPECT_EQ(get("/doc.txt", 2), "..\r\nb\r\n.\r\n");
    EXPECT_EQ(copies(), std::vector<std::string>{});

    // Without caching a copy is neither made nor sent.
    Config->caching = 0;
    EXPECT_EQ(get("/doc.txt"), "a\r\n..\r\nb\r\n.\r\n");
    EXPECT_EQ(copies(), std::vector<std::string>{});
    Config->caching = 1;
    EXPECT_EQ(get("/doc.txt"), "a\r\n..\r\nb\r\n.\r\n");
    change_copy_body("doc.txt", "A\r\n..\r\nB\r\n.\r\n");
    Config->caching = 0;
    EXPECT_EQ(get("/doc.txt"), "a\r\n..\r\nb\r\n.\r\n");
    Config->caching = 1;

    // A range or a program's text is not the document's converted whole.
    EXPECT_EQ(get("/doc.txt", 2, 4), "..\r\n.\r\n");
    EXECflag = 1;
    EXPECT_EQ(get("/doc.txt"), "a\r\n.\r\nb\r\n.\r\n");
}

TEST_F(TextCopy, ACopyIsNeverServedUnderItsOwnName) {
    data.write("doc.txt", "secret\n");
    data.write("sub/doc.txt", "secret\n");
    ASSERT_EQ(get("/doc.txt"), "secret\r\n.\r\n");
    ASSERT_EQ(get("/sub/doc.txt"), "secret\r\n.\r\n");
    ASSERT_EQ(copies().size(), 1u);
    for (std::string path : {"/.cache.text.doc.txt", "/sub/.cache.text.doc.txt"}) {
        EXPECT_EQ(get(path), plain_error("'" + path + "' does not exist!!")) << path;
        EXPECT_EQ(reply([&](int sock) { send_binary(sock, path.c_str(), 0); }),
                  plain_error("'" + path + "' does not exist!!"))
            << path;
    }
}

// A client that reads the first bytes of a 4 MiB document, which then shrinks to 2 MiB
// (at a line end) before the rest is read. The sender cannot be more than its buffers and
// the connection's ahead of the client, far less than 2 MiB.
TEST_F(TextCopy, ADocumentThatShrinksWhileItIsSentEndsWhereItEndsAndLeavesNoCopy) {
    std::string stored = many_lines(4 << 20, 64);
    std::string path = data.write("shrinks.txt", stored);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int small = 32768;
    ::setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string got;
    std::thread client([&] {
        char buf[4096];
        ssize_t n = ::read(sv[1], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<size_t>(n));
        if (::truncate(path.c_str(), 2 << 20) != 0) got = "<truncate failed>";
        while ((n = ::read(sv[1], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    printfile(sv[0], "/shrinks.txt", 0, -1, 0);
    ::close(sv[0]);
    client.join();
    ::close(sv[1]);
    EXPECT_EQ(got.size(), crlf(stored.substr(0, 2 << 20)).size() + 3);
    EXPECT_TRUE(got == crlf(stored.substr(0, 2 << 20)) + ".\r\n");
    EXPECT_EQ(copies(), std::vector<std::string>{});
    // The next request finds the document as it is now.
    EXPECT_TRUE(get("/shrinks.txt") == crlf(stored.substr(0, 2 << 20)) + ".\r\n");
    EXPECT_EQ(copies(), std::vector<std::string>{".cache.text.shrinks.txt"});
}

TEST_F(TextCopy, AClientGoneDuringTheConversionLeavesNoCopy) {
    data.write("big.txt", many_lines(1 << 20, 64));
    EXPECT_EXIT(printfile_to_gone_client("/big.txt"), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(copies(), std::vector<std::string>{});
}

}  // namespace
