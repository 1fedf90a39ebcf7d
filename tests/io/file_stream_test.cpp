/*
 * Exercises FileStream over files opened by path and over bare pipe descriptors, using the same
 * read calls for both. Opening yields an owning pointer that is empty on failure, and FIOclose
 * takes that pointer over by move. Block reads return the number of bytes delivered, while line
 * reads also count the terminator when the text kept has no line feed.
 */
#include "io/file_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "io/netio.h"
#include "io/stream_pool.h"
#include "support/temp_dir.h"

TEST(FileStream, NewStreamIsInTheInitialState) {
    FileStreamPtr s = FIOnew();
    // -1 stands for "not set" in each of these fields, since 0 is a valid position, length,
    // descriptor and socket flag.
    EXPECT_EQ(s->pos, -1);
    EXPECT_EQ(s->len, -1);
    EXPECT_EQ(s->is_socket, -1);
    EXPECT_EQ(s->fd, -1);
    EXPECT_EQ(s->pid, -1);
    EXPECT_FALSE(s->filename.has_value());
}

TEST(FileStream, FileIsReadInBlocksUntilItsEnd) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 10000; i++) content.push_back(static_cast<char>('a' + i % 26));
    FileStreamPtr s = FIOopenUFS(dir.write("f", content).c_str(), O_RDONLY, 0);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->filename.value(), dir.at("f").c_str());
    EXPECT_EQ(s->is_socket, 0);
    std::vector<int> sizes;
    std::string got;
    char block[512];
    int n;
    while ((n = s->readbuf(block, 512)) > 0) {
        sizes.push_back(n);
        got.append(block, static_cast<size_t>(n));
    }
    EXPECT_EQ(n, 0);
    // 10000 bytes are 19 full blocks of 512, which is 9728, and a last one of 272.
    std::vector<int> want(19, 512);
    want.push_back(272);
    EXPECT_EQ(sizes, want);
    EXPECT_EQ(got, content);
    EXPECT_EQ(FIOclose(std::move(s)), 0);
}

TEST(FileStream, EmptyFileReadsZeroAtOnce) {
    TempDir dir;
    FileStreamPtr s = FIOopenUFS(dir.write("empty", "").c_str(), O_RDONLY, 0);
    ASSERT_TRUE(s);
    char buf[16];
    EXPECT_EQ(s->readbuf(buf, sizeof buf), 0);
    EXPECT_EQ(s->readline(buf, sizeof buf), 0);
}

TEST(FileStream, OpenFailuresGiveNoStream) {
    TempDir dir;
    EXPECT_FALSE(FIOopenUFS(nullptr, O_RDONLY, 0));
    EXPECT_FALSE(FIOopenUFS(dir.at("missing").c_str(), O_RDONLY, 0));
    // Closing an empty pointer succeeds, so a failed open needs no special case.
    EXPECT_EQ(FIOclose(nullptr), 0);
}

TEST(FileStream, LinesOfAMappedFile) {
    TempDir dir;
    FileStreamPtr s = FIOopenUFS(dir.write("link", "Name=x\r\nType=1\nlast").c_str(), O_RDONLY, 0);
    ASSERT_TRUE(s);
    char buf[64];
    // Six characters and the terminator; the CR and LF are removed and not counted.
    EXPECT_EQ(s->readlinezap(buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Name=x");
    EXPECT_EQ(s->readline(buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Type=1\n");
    // The file ends before a delimiter is found, so the rest is returned as the token: four
    // characters and the terminator.
    EXPECT_EQ(s->readtoken(buf, sizeof buf, '\n'), 5);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(s->readline(buf, sizeof buf), 0);
}

TEST(FileStream, StreamOverDescriptorReadsThroughTheBuffer) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    FileStreamPtr w = FIOopenfd(fds[1], 0);
    // These few bytes fit in the pipe, so one thread can write them all before it reads.
    // writestring returns 0 on success, whereas writen returns the byte count.
    EXPECT_EQ(writestring(w->fd, "one\r\ntwo\n"), 0);
    EXPECT_EQ(writen(w->fd, "3", 1), 1);
    // The write end must be closed before reading: the last line has no line feed, and its read
    // would otherwise wait for more input.
    EXPECT_EQ(FIOclose(std::move(w)), 0);
    FileStreamPtr r = FIOopenfd(fds[0], 0);
    char buf[64];
    EXPECT_EQ(r->readlinezap(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "one");
    EXPECT_EQ(r->readline(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "two\n");
    EXPECT_EQ(r->readline(buf, sizeof buf), 2);
    EXPECT_STREQ(buf, "3");
    EXPECT_EQ(FIOclose(std::move(r)), 0);
}
