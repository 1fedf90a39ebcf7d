/*
 * Checks how one line of a multi-index file is split into the host, port and selector of a Slave,
 * and which lines are passed over as no entry.
 */
#include "search/multi_index.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MindexLine, HostPortAndSelectorAreTheFieldsBetweenSingleSpaces) {
    struct Case {
        const char* line;
        bool entry;
        const char* host;
        int port;
        const char* selector;
    } cases[] = {
        {"gopher.example.org 70 7/indexes/phone", true, "gopher.example.org", 70,
         "7/indexes/phone"},
        {"127.0.0.2 7070 7/idx and the rest", true, "127.0.0.2", 7070, "7/idx"},
        {"host 70", true, "host", 70, ""},
        {"host notaport 7/x", true, "host", 0, "7/x"},
        {"# a comment 70 7/x", false, "", 0, ""},
        {"", false, "", 0, ""},
        {"nospaces", false, "", 0, ""},
        {" 70 7/x", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        Slave s;
        EXPECT_EQ(parse_mindex_line(c.line, s), c.entry) << c.line;
        if (!c.entry) continue;
        EXPECT_STREQ(s.host, c.host) << c.line;
        EXPECT_EQ(s.port, c.port) << c.line;
        EXPECT_STREQ(s.selector, c.selector) << c.line;
    }
    Slave s;
    // A host of kSlaveHostMax characters leaves no room for the ending null, and the whole line is
    // refused. An over-long selector is cut to fit instead, and the line still counts as an entry.
    EXPECT_FALSE(parse_mindex_line((std::string(kSlaveHostMax, 'h') + " 70 7/x").c_str(), s));
    ASSERT_TRUE(parse_mindex_line(("h 70 " + std::string(600, 's')).c_str(), s));
    EXPECT_EQ(std::string(s.selector).size(), static_cast<size_t>(kSlaveSelectorMax - 1));
}

}  // namespace
