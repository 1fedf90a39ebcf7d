/*
 * Pins down the results of the BufferSource line and token calls, where 0 means the end of the
 * input and a line cut short counts its terminator.
 */
#include <gtest/gtest.h>

#include <string>

#include "io/byte_source.h"

TEST(ByteSource, LongLineIsSplitAtMaxAndContinues) {
    BufferSource src(std::string(600, 'x') + "\n");
    char buf[512];
    // The buffer takes 511 characters and the counted NUL, hence 512. The other 89 and the line
    // feed make 90.
    EXPECT_EQ(src.readline(buf, 512), 512);
    EXPECT_EQ(std::string(buf).size(), 511u);
    EXPECT_EQ(src.readline(buf, 512), 90);
    EXPECT_EQ(std::string(buf), std::string(89, 'x') + "\n");
    EXPECT_EQ(src.readline(buf, 512), 0);
}

TEST(ByteSource, LineResultsFollowHowTheLineEnded) {
    struct Case {
        const char* input;
        int want;
        const char* text;
    } cases[] = {
        {"", 0, ""},
        {"ab", 3, "ab"},
        {"ab\r\nrest", 4, "ab\r\n"},
        {"\n", 1, "\n"},
    };
    for (const auto& c : cases) {
        BufferSource src(c.input);
        char buf[64];
        EXPECT_EQ(src.readline(buf, sizeof buf), c.want) << c.input;
        EXPECT_STREQ(buf, c.text);
    }
}

TEST(ByteSource, TokensAndZappedLines) {
    BufferSource src(std::string("user\tpass\r\nnext", 15));
    char buf[64];
    EXPECT_EQ(src.readtoken(buf, sizeof buf, '\t'), 5);
    EXPECT_STREQ(buf, "user");
    // Four characters and the terminator give 5, although six bytes were consumed.
    EXPECT_EQ(src.readlinezap(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "pass");
    EXPECT_EQ(src.readlinezap(buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "next");
}
