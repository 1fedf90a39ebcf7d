// The plain menu line of an item, written on a real descriptor and read back from bytes.
#include <gtest/gtest.h>

#include <string>

#include "io/byte_source.h"
#include "item_capture.h"
#include "item_fixtures.h"
#include "object/gopher_item.h"
#include "object/wire_text.h"

namespace {

// Checks both directions of a menu line: GStoNet and GSmenuLine turn an item into bytes, and
// GSfromNet turns bytes back into an item. The tables share this struct as the plain form of an
// item; item_of builds the real GopherItem from it for writing, and the read tests compare a
// parsed item with it member by member. Written bytes come back through capture_writes, while
// input comes from a BufferSource in memory or, for the descriptor overload, from a FedSocket. Two
// smaller tests cover the text decision and the count header of a reply.
struct Fields {
    char type;
    const char* title;
    const char* path;
    const char* host;
    // The three ints from here on are filled by position in the tables, so swapping two of them
    // would still compile and silently change what the cases mean.
    int port;
    int plus;
    int ask;
};

GopherItem item_of(const Fields& f) {
    GopherItem gs;
    gs.type = f.type;
    // A null text goes through set() too: the first write case expects such a field as (NULL),
    // whereas an empty text leaves nothing between its tabs.
    gs.title.set(f.title);
    gs.path.set(f.path);
    gs.host.set(f.host);
    gs.port = f.port;
    gs.plus = f.plus;
    gs.ask = f.ask;
    return gs;
}

struct WriteCase {
    const char* name;
    Fields item;
    // Goes straight in front of the selector with no separator, so T and 0/about give T0/about;
    // null adds nothing.
    const char* ticket;
    std::string line;
};

class MenuLineWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(MenuLineWrite, WritesTheLineByteForByte) {
    const WriteCase& c = GetParam();
    GopherItem gs = item_of(c.item);
    // The check inside the lambda holds the return value to 0, since capture_writes hands back
    // just the bytes. The 0 after the descriptor selects the plain line.
    std::string got = capture_writes([&](int fd) { EXPECT_EQ(GStoNet(gs, fd, 0, c.ticket), 0); });
    EXPECT_EQ(got, c.line);
}

// Blanks replace tabs and line ends one for one, so the CR LF between b and c becomes two blanks.
// The ticket is treated the same way, and its own trailing blank survives in front of 1/x.
// GoogleTest takes the case names into the test names, so they must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Items, MenuLineWrite,
    testing::Values(
        WriteCase{"UnsetFieldsAreNullAndType0IsAnError",
                  {0, nullptr, nullptr, nullptr, 0, 0, 0},
                  nullptr,
                  "3(NULL)\t(NULL)\t(NULL)\t0\r\n"},
        WriteCase{"EmptyFieldsStayEmpty", {'i', "", "", "", 0, 0, 0}, nullptr, "i\t\t\t0\r\n"},
        WriteCase{"PlusItemWithTicket",
                  {'0', "About", "0/about", "srv", 70, 1, 0},
                  "T",
                  "0About\tT0/about\tsrv\t70\t+\r\n"},
        WriteCase{"AskWinsOverPlus",
                  {'0', "About", "0/about", "srv", 70, 1, 1},
                  "T",
                  "0About\tT0/about\tsrv\t70\t?\r\n"},
        WriteCase{"TabsAndLineEndsInFieldsBecomeBlanks",
                  {'1', "a\tb\r\nc", "1/x\ty", "h\nost", 70, 0, 0},
                  "*u\tt ",
                  "1a b  c\t*u t 1/x y\th ost\t70\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

TEST(MenuLineWrite, OtherFormsWriteNothing) {
    GopherItem gs = item_of({'0', "t", "0/t", "h", 70, 0, 0});
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GStoNet(gs, fd, 1, nullptr), 0); }), "");
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GStoNet(gs, fd, 7, nullptr), 0); }), "");
}

TEST(MenuLineWrite, AnOverlongLineLosesTheEndOfItsTitleOnly) {
    GopherItem gs = item_of({'0', nullptr, "0/doc", "srv", 70, 1, 0});
    gs.title.set(std::string(2000, 'x'));
    std::string line = GSmenuLine(gs, nullptr);
    // The line fills its limit exactly, so the title gave up no more than it had to.
    EXPECT_EQ(line.size(), static_cast<size_t>(kMenuLineMax - 1));
    EXPECT_TRUE(line.ends_with("xx\t0/doc\tsrv\t70\t+\r\n")) << line;
    // A UTF-8 sequence is not split by the cut.
    gs.title.set(std::string(1004, 'x') + "\xc3\xa9");
    // The type and the tail take 1 + 17 bytes, so 1004 x's make a line of 1022. If kMenuLineMax is
    // 1024, one more byte would fit, yet both bytes of the last character are dropped.
    line = GSmenuLine(gs, nullptr);
    EXPECT_EQ(line, "0" + std::string(1004, 'x') + "\t0/doc\tsrv\t70\t+\r\n");
}

struct ReadCase {
    const char* name;
    std::string input;
    // 0 means an item was read, 1 the closing dot line, -1 a line that was consumed without giving
    // an item, and -2 that the input ended too early.
    int result;
    Fields item;       // expected fields when the result is 0
    std::string left;  // what the reader leaves unread
};

class MenuLineRead : public testing::TestWithParam<ReadCase> {};

TEST_P(MenuLineRead, ReadsTheFieldsAndTheEnding) {
    const ReadCase& c = GetParam();
    BufferSource src(c.input);
    GopherItem gs;
    ASSERT_EQ(GSfromNet(gs, src), c.result);
    if (c.result == 0) {
        EXPECT_EQ(gs.type, c.item.type);
        EXPECT_STREQ(gs.title.value(), c.item.title);
        EXPECT_STREQ(gs.path.value(), c.item.path);
        EXPECT_STREQ(gs.host.value(), c.item.host);
        EXPECT_EQ(gs.port, c.item.port);
        EXPECT_EQ(gs.plus, c.item.plus);
        EXPECT_EQ(gs.ask, c.item.ask);
    }
    // Checked after failures as well: a reader that stopped too early or too late would make the
    // next item start in the middle of a line.
    EXPECT_EQ(unread(src), c.left);
}

// A type 3 line without tabs is read to the end of the input, so its closing dot line is swallowed
// and nothing is left. With tabs it is parsed like other items. A port beyond the int range stops
// at 2147483647 instead of wrapping.
INSTANTIATE_TEST_SUITE_P(
    Lines, MenuLineRead,
    testing::Values(
        ReadCase{"PlusEnding",
                 "1Docs\t1/docs\tsrv\t70\t+\r\nnext",
                 0,
                 {'1', "Docs", "1/docs", "srv", 70, 1, 0},
                 "next"},
        ReadCase{"AskEndingSetsPlusToo",
                 "1Docs\t1/docs\tsrv\t70\t?\r\n",
                 0,
                 {'1', "Docs", "1/docs", "srv", 70, 1, 1},
                 ""},
        ReadCase{"NoFourthTab",
                 "1Docs\t1/docs\tsrv\t70\r\n",
                 0,
                 {'1', "Docs", "1/docs", "srv", 70, 0, 0},
                 ""},
        ReadCase{"NoPortGivesZero", "0a\t0/a\th\t\r\n", 0, {'0', "a", "0/a", "h", 0, 0, 0}, ""},
        ReadCase{"LeadingLineEndsOfTheTitleAreSkipped",
                 "i\r\ntext\t\t\t0\r\n",
                 0,
                 {'i', "text", "", "", 0, 0, 0},
                 ""},
        ReadCase{"EndLine", ".\r\n", 1, {}, ""},
        ReadCase{"UnacceptedTypeIsConsumed",
                 "6x\tsel\th\t70\r\n1D\t1/d\th\t70\r\n",
                 -1,
                 {},
                 "1D\t1/d\th\t70\r\n"},
        ReadCase{"DotWithoutCrLfIsSkipped", ".x\ty\r\nz", -1, {}, "z"},
        ReadCase{"ErrorReplyToTheEndOfInput",
                 "3No such file\r\n.\r\n",
                 0,
                 {'3', "No such file", "", "", 0, 0, 0},
                 ""},
        ReadCase{"ErrorLineWithFields",
                 "3Gone\terr\tsrv\t70\t+\r\n",
                 0,
                 {'3', "Gone", "err", "srv", 70, 1, 0},
                 ""},
        ReadCase{"EmptyInput", "", -2, {}, ""},
        ReadCase{"LineCutShortAfterTheSelector", "0a\t0/a", -2, {}, ""},
        ReadCase{"HugePortIsLimited",
                 "0a\t0/a\th\t99999999999999999999\r\n",
                 0,
                 {'0', "a", "0/a", "h", 2147483647, 0, 0},
                 ""}),
    [](const testing::TestParamInfo<ReadCase>& i) { return std::string(i.param.name); });

TEST(MenuLineRead, AnOverlongFieldKeepsItsStartAndTheNextFieldIsIntact) {
    std::string title(3000, 't');
    BufferSource src("0" + title + "\t0/sel\tsrv\t70\t+\r\n");
    GopherItem gs;
    ASSERT_EQ(GSfromNet(gs, src), 0);
    // The type character is not part of the title, which keeps kMenuLineMax - 2 of the 3000
    // characters. The rest up to the tab must be thrown away, or it would turn up in the selector.
    EXPECT_EQ(std::string(gs.title.c_str()), title.substr(0, kMenuLineMax - 2));
    EXPECT_STREQ(gs.path.value(), "0/sel");
    EXPECT_STREQ(gs.host.value(), "srv");
    EXPECT_EQ(gs.port, 70);
    EXPECT_EQ(gs.plus, 1);
}

TEST(MenuLineRead, ReadsThroughTheNetworkStreamOfADescriptor) {
    FedSocket sock("0About\t0/about\tsrv\t7070\t+\r\n");
    GopherItem gs;
    ASSERT_EQ(GSfromNet(gs, sock.fd()), 0);
    EXPECT_STREQ(gs.title.value(), "About");
    EXPECT_EQ(gs.port, 7070);
    // The one line has been used up, so the second read on the same descriptor meets the end of
    // input.
    EXPECT_EQ(GSfromNet(gs, sock.fd()), -2);
}

struct TextCase {
    char type;
    const char* view;
    int text;
};

TEST(ItemIsText, ByViewTypeOrItemType) {
    // A view, when given, decides alone: image/gif makes even a type 0 item no text, and an empty
    // view does not fall back to the type. Letter case is ignored.
    const TextCase cases[] = {
        {'9', "text/plain En_US", 1},
        {'9', "TEXT/html", 1},
        {'9', "application/postscript", 1},
        {'9', "application/postscrip", 1},  // the first 21 characters are enough
        {'9', "application/postscri", 0},
        {'9', "application/mac-binhex40 x", 1},
        {'9', "Application/RTF", 1},
        {'0', "image/gif", 0},
        {'9', "", 0},
        {'9', " text/plain", 0},  // only the word before the first blank counts
        {'0', nullptr, 1},
        {'4', nullptr, 1},
        {'h', nullptr, 1},
        {'1', nullptr, 0},
        {'I', nullptr, 0},
    };
    for (const TextCase& c : cases) {
        GopherItem gs;
        gs.type = c.type;
        EXPECT_EQ(GSisText(gs, c.view), c.text)
            << c.type << " " << (c.view != nullptr ? c.view : "(no view)");
    }
}

TEST(ReplyHeader, WritesTheCountInDecimal) {
    EXPECT_EQ(capture_writes([](int fd) { EXPECT_EQ(GSsendHeader(fd, -1), 0); }), "+-1\r\n");
    EXPECT_EQ(capture_writes([](int fd) { EXPECT_EQ(GSsendHeader(fd, -2), 0); }), "+-2\r\n");
    // 5000000000 does not fit in 32 bits, so the count has to stay a 64-bit value up to the
    // formatting.
    EXPECT_EQ(capture_writes([](int fd) { EXPECT_EQ(GSsendHeader(fd, 5000000000LL), 0); }),
              "+5000000000\r\n");
}

}  // namespace
