/*
 * Checks that released FileStreams go back to a pool of limited size, that FIOnew hands them out
 * again in their initial state, and that a pooled stream no longer holds its descriptor open.
 */
#include "io/stream_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

#include "support/temp_dir.h"

TEST(FileStreamPool, KeepsAtMost256ReleasedStreams) {
    std::vector<FileStreamPtr> open;
    // All 300 are held at once, more than the pool can keep, so it must be empty afterwards.
    for (int i = 0; i < 300; i++) open.push_back(FIOnew());
    EXPECT_EQ(FIOpoolSize(), 0);
    FileStream* first = open.front().get();
    open.clear();
    EXPECT_EQ(FIOpoolSize(), kFIOpoolMax);
    // Released streams come back in the initial state.
    std::vector<FileStreamPtr> again;
    bool reused = false;
    for (int i = 0; i < kFIOpoolMax; i++) {
        again.push_back(FIOnew());
        reused = reused || again.back().get() == first;
        EXPECT_EQ(again.back()->fd, -1);
    }
    EXPECT_TRUE(reused);
    EXPECT_EQ(FIOpoolSize(), 0);
}

TEST(FileStreamPool, ReleasedFileStreamLeavesNoOpenDescriptor) {
    TempDir dir;
    int fd;
    {
        FileStreamPtr s = FIOopenUFS(dir.write("f", "x").c_str(), O_RDONLY, 0);
        ASSERT_TRUE(s);
        // The number is saved because the stream is released at the end of this block.
        fd = s->fd;
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}
