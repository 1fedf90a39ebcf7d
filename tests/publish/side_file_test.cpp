// Side files: every key, comments and unknown lines, hiding, and the line limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/byte_source.h"
#include "object/item_fixtures.h"
#include "publish/directory_scan.h"

namespace {

// Feeds side-file text from memory through Process_Side into a fresh text entry, then checks the
// fields it changed in place and its result. A result of 1 keeps the entry and 0 hides it. Every
// test starts from the same entry, so an ignored line shows up as an unchanged title or type.
GopherItem text_item() {
    return make_entry('0', "old.txt", "0/docs/old.txt", "me.example", 70);
}

int apply_side(const std::string& text, GopherItem& gs) {
    BufferSource src(text);
    return Process_Side(src, gs);
}

TEST(SideFile, EveryKeySetsItsField) {
    GopherItem gs = text_item();
    // The carriage return must not end up in the title, and the port skips leading blanks and
    // stops at the first non-digit, so "  71x" gives 71.
    EXPECT_EQ(apply_side("Name=Old notes\r\n"
                         "Host=far.example\n"
                         "Port=  71x\n"
                         "Path=0/elsewhere\n"
                         "Numb=3\n"
                         "Abstract=first\n"
                         "Abstract=second\n"
                         "Admin=Bo <bo@x>\n",
                         gs),
              1);
    EXPECT_STREQ(gs.title.c_str(), "Old notes");
    EXPECT_STREQ(gs.host.c_str(), "far.example");
    EXPECT_EQ(gs.port, 71);
    EXPECT_STREQ(gs.path.c_str(), "0/elsewhere");
    EXPECT_EQ(gs.num, 3);
    EXPECT_STREQ(GSgetAdmin(gs), "Bo <bo@x>");
    const AttrBlock* abs = GSfindBlock(gs, "ABSTRACT");
    ASSERT_NE(abs, nullptr);
    ASSERT_EQ(BLgetNumLines(*abs), 2);
    EXPECT_STREQ(BLgetLine(*abs, 1), "second");
}

TEST(SideFile, TypeChangesTheSelectorOnlyForSearchAndBinary) {
    struct Case {
        const char* value;
        char type;
        const char* selector;
        // Only the first character of the value counts, so "h+" gives 'h'. Types 7 and 9 also
        // replace the selector's leading 0.
        int keep;
    } cases[] = {
        {"7", '7', "7/docs/old.txt", 1}, {"9", '9', "9/docs/old.txt", 1},
        {"I", 'I', "0/docs/old.txt", 1}, {"h+", 'h', "0/docs/old.txt", 1},
        {"-", '-', "0/docs/old.txt", 0},
    };
    for (const Case& c : cases) {
        GopherItem gs = text_item();
        EXPECT_EQ(apply_side(std::string("Type=") + c.value + "\n", gs), c.keep) << c.value;
        EXPECT_EQ(gs.type, c.type) << c.value;
        EXPECT_STREQ(gs.path.c_str(), c.selector) << c.value;
    }
}

TEST(SideFile, HiddenStaysHiddenWhateverFollows) {
    GopherItem gs = text_item();
    EXPECT_EQ(apply_side("Type=-\nType=0\n", gs), 0);
}

TEST(SideFile, CommentsUnknownKeysAndWrongCaseAreIgnored) {
    GopherItem gs = text_item();
    // Keys match case-sensitively from the first column, and a key without "=" changes nothing.
    EXPECT_EQ(apply_side("#Name=comment\nname=lower\nTitle=x\n\n Name=indented\nType\n", gs), 1);
    EXPECT_STREQ(gs.title.c_str(), "old.txt");
    EXPECT_EQ(gs.type, '0');
}

TEST(SideFile, OverlongLineIsCutAndItsRestIgnored) {
    GopherItem gs = text_item();
    EXPECT_EQ(apply_side("Name=" + std::string(5000, 'n') + "\nNumb=2\n", gs), 1);
    // The line is kept up to kSideLineMax - 1 characters, 5 of them "Name=".
    EXPECT_EQ(std::strlen(gs.title.c_str()), static_cast<size_t>(kSideLineMax - 1 - 5));
    EXPECT_EQ(gs.num, 2);
}

}  // namespace
