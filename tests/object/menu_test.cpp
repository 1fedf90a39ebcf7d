// Menus: order, adding with overlay, removing, the selector index, and the plain, HTML and
// Gopher+ forms on real descriptors and read back from bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_source.h"
#include "item_capture.h"
#include "item_fixtures.h"
#include "object/gopher_menu.h"
#include "object/wire_text.h"

namespace {

GopherItem entry(char type, const char* title, const char* path, int num = 0) {
    GopherItem gs = make_entry(type, title, path);
    gs.num = num;
    return gs;
}

using Titles = std::vector<std::string>;

// The index answers as a scan of the menu in order would.
void expect_index_matches_a_scan(const GopherMenu& gd) {
    for (int i = 0; i < gd.count(); i++) {
        const char* sel = gd[i].path.value();
        if (sel == nullptr || std::strlen(sel) < 2) continue;
        int first = -1;
        for (int j = 0; j < gd.count() && first < 0; j++) {
            const char* other = gd[j].path.value();
            if (other != nullptr && std::strlen(other) >= 2 && std::strcmp(other + 1, sel + 1) == 0)
                first = j;
        }
        EXPECT_EQ(GDSearch(&gd, sel), first) << sel;
    }
}

TEST(MenuSort, NumberedFirstThenByTitleThenNegativesThenUntitled) {
    GopherMenu gd;
    GDaddGS(gd, entry('0', "two", "0/2", 2));
    GDaddGS(gd, entry('0', "b", "0/b", 0));
    GDaddGS(gd, entry('0', nullptr, "0/none", 1));
    GDaddGS(gd, entry('0', "one", "0/1", 1));
    GDaddGS(gd, entry('0', "minus one", "0/m1", -1));
    GDaddGS(gd, entry('0', "a", "0/a", 0));
    GDaddGS(gd, entry('0', "minus five", "0/m5", -5));
    GDsort(gd);
    EXPECT_EQ(titles(gd), (Titles{"one", "two", "a", "b", "minus five", "minus one", "(none)"}));
}

TEST(MenuSort, EqualNumbersGoByByteOrder) {
    GopherMenu gd;
    for (const char* t : {"beta", "Zeta", "alpha", "Alpha", "_x"})
        GDaddGS(gd, entry('0', t, "0/x"));
    GDsort(gd);
    EXPECT_EQ(titles(gd), (Titles{"Alpha", "Zeta", "_x", "alpha", "beta"}));
}

// The order of a stable sort by GSqsortcmp, whatever the titles share or hold.
TEST(MenuSort, AgreesWithAStableSortByTheComparison) {
    const char* kTitles[] = {"a-sixteen-bytes!",
                             "a-sixteen-bytes!x",
                             "a-sixteen-bytes",
                             "a-sixteen-bytes!",
                             "a-sixteen-bytes!w",
                             "",
                             "\xe9t\xe9",
                             "A",
                             "a",
                             "ab",
                             "a-sixteen-bytes!xx-and-more",
                             "a-sixteen-bytes!xx-and-mord",
                             nullptr};
    const int kNums[] = {0, 0, 0, 1, 2, -1, -2};
    GopherMenu gd;
    std::vector<GopherItem> plain;
    unsigned seed = 7;
    for (int i = 0; i < 200; i++) {
        seed = seed * 1103515245u + 12345u;
        const char* title = kTitles[(seed >> 8) % (sizeof kTitles / sizeof kTitles[0])];
        int num = kNums[(seed >> 20) % (sizeof kNums / sizeof kNums[0])];
        std::string path = "0/" + std::to_string(i);
        GDaddGS(gd, entry('0', title, path.c_str(), num));
        plain.push_back(entry('0', title, path.c_str(), num));
    }
    std::stable_sort(plain.begin(), plain.end(),
                     [](const GopherItem& a, const GopherItem& b) { return GSqsortcmp(a, b) < 0; });
    GDsort(gd);
    ASSERT_EQ(gd.count(), static_cast<int>(plain.size()));
    for (int i = 0; i < gd.count(); i++)
        EXPECT_STREQ(gd[i].path.c_str(), plain[i].path.c_str()) << i;
}

TEST(MenuAdd, StoresCopiesAndDropsTypeX) {
    GopherMenu gd;
    GopherItem gs = entry('0', "doc", "0/doc");
    GDaddGS(gd, gs);
    gs.title.set("changed");
    GDaddGS(gd, entry('X', "gone", "X/doc"));
    ASSERT_EQ(gd.count(), 1);
    EXPECT_STREQ(gd[0].title.value(), "doc");
}

TEST(MenuSearch, MatchesFromTheSecondCharacterOn) {
    GopherMenu gd;
    GDaddGS(gd, entry('0', "a", "0/a"));
    GDaddGS(gd, entry('1', "docs", "1/docs"));
    GDaddGS(gd, entry('i', "info", ""));
    GDaddGS(gd, entry('i', "short", "i"));
    GDaddGS(gd, entry('0', "nullsel", nullptr));
    EXPECT_EQ(GDSearch(&gd, "0/docs"), 1);
    EXPECT_EQ(GDSearch(&gd, "./docs"), 1);
    EXPECT_EQ(GDSearch(&gd, "1/Docs"), -1);
    EXPECT_EQ(GDSearch(&gd, "1/doc"), -1);
    EXPECT_EQ(GDSearch(&gd, "0"), -1);
    EXPECT_EQ(GDSearch(&gd, "i"), -1);
    EXPECT_EQ(GDSearch(&gd, ""), -1);
    EXPECT_EQ(GDSearch(&gd, nullptr), -1);
    EXPECT_EQ(GDSearch(nullptr, "0/a"), -1);

    GopherMenu dot;
    GDaddGS(dot, entry('0', "dot", "./docs"));
    EXPECT_EQ(GDSearch(&dot, "0/docs"), 0);
}

TEST(MenuIndex, StaysRightThroughDeletesChangesSortsAndDuplicates) {
    GopherMenu gd;
    for (const char* p : {"0/a", "0/b", "1/c", "9/d"}) GDaddGS(gd, entry(p[0], p + 2, p));
    GDaddGS(gd, entry('0', "b again", "9/b"));
    EXPECT_EQ(GDSearch(&gd, "./b"), 1);  // the first in menu order

    GDdeleteGS(gd, 0);
    EXPECT_EQ(titles(gd), (Titles{"b", "c", "d", "b again"}));
    EXPECT_EQ(GDSearch(&gd, "./a"), -1);
    EXPECT_EQ(GDSearch(&gd, "./b"), 0);
    EXPECT_EQ(GDSearch(&gd, "./d"), 2);
    GDdeleteGS(gd, 0);
    EXPECT_EQ(GDSearch(&gd, "./b"), 2);  // the duplicate now answers
    GDdeleteGS(gd, 99);
    GDdeleteGS(gd, -1);
    EXPECT_EQ(gd.count(), 3);

    GDsetPath(gd, 0, "1/renamed");
    EXPECT_EQ(GDSearch(&gd, "./c"), -1);
    EXPECT_EQ(GDSearch(&gd, "0/renamed"), 0);
    GDchange(gd, 1, [](GopherItem& gs) { gs.path.set("0/c"); });
    EXPECT_EQ(GDSearch(&gd, "./c"), 1);
    EXPECT_EQ(GDSearch(&gd, "./d"), -1);
    GDchange(gd, 2, [](GopherItem& gs) { gs.path.set("0/c"); });
    EXPECT_EQ(GDSearch(&gd, "./c"), 1);
    GDchange(gd, 1, [](GopherItem& gs) { gs.path.init(); });
    EXPECT_EQ(GDSearch(&gd, "./c"), 2);

    GDaddGS(gd, entry('0', "aaa", "0/first"));
    GDsort(gd);
    expect_index_matches_a_scan(gd);
    // Changes right after a sort, before any lookup.
    GDsort(gd);
    GDsetPath(gd, 0, "0/moved");
    GDaddGS(gd, entry('0', "zzz", "0/last"));
    GDdeleteGS(gd, 1);
    expect_index_matches_a_scan(gd);
    EXPECT_EQ(GDSearch(&gd, "0/last"), gd.count() - 1);

    gd.init();
    EXPECT_EQ(gd.count(), 0);
    EXPECT_EQ(GDSearch(&gd, "0/first"), -1);
}

TEST(MenuIndex, AMenuFilledFarBeyondItsReservationFindsEveryItem) {
    GopherMenu gd(2);
    gd.reserve(4);
    for (int i = 0; i < 300; i++) {
        std::string path = "0/doc" + std::to_string(i % 200);  // the last 100 are duplicates
        GDaddGS(gd, entry('0', std::to_string(299 - i).c_str(), path.c_str()));
    }
    expect_index_matches_a_scan(gd);
    EXPECT_EQ(GDSearch(&gd, "0/doc150"), 150);
    GDsort(gd);
    expect_index_matches_a_scan(gd);
}

TEST(MenuIndex, SurvivesACopyOrAMoveOfTheMenu) {
    GopherMenu gd;
    GDaddGS(gd, entry('0', "a", "0/a"));
    GDaddGS(gd, entry('0', "b", "0/b"));
    GopherMenu copy = gd;
    GDdeleteGS(gd, 0);
    EXPECT_EQ(GDSearch(&copy, "0/b"), 1);
    EXPECT_EQ(GDSearch(&gd, "0/b"), 0);
    GopherMenu moved = std::move(copy);
    EXPECT_EQ(GDSearch(&moved, "0/b"), 1);
    GDaddGS(copy, entry('0', "c", "0/c"));  // a moved-from menu is empty and usable
    EXPECT_EQ(GDSearch(&copy, "0/c"), 0);
    EXPECT_EQ(GDSearch(&copy, "0/b"), -1);
}

TEST(MenuMerge, OverlaysRemovesOrAdds) {
    GopherMenu gd;
    GDaddGS(gd, entry('0', "keep", "0/keep"));
    GDaddGS(gd, entry('9', "bin", "9/bin"));
    GDaddGS(gd, entry('0', "last", "0/last"));

    GopherItem over;
    over.type = '0';
    over.path.set("./bin");
    over.title.set("Binary, retitled");
    over.host.set("srv");
    GDaddGSmerge(gd, over);
    EXPECT_EQ(gd.count(), 3);
    EXPECT_STREQ(gd[1].title.value(), "Binary, retitled");
    EXPECT_STREQ(gd[1].path.value(), "0/bin");
    EXPECT_EQ(GDSearch(&gd, "9/bin"), 1);

    GopherItem gone = entry('X', "whatever", "X/keep");
    GDaddGSmerge(gd, gone);
    EXPECT_EQ(titles(gd), (Titles{"Binary, retitled", "last"}));
    EXPECT_EQ(GDSearch(&gd, "0/last"), 1);

    GDaddGSmerge(gd, entry('X', "nothing to remove", "X/none"));
    GDaddGSmerge(gd, entry('1', "new", "1/new"));
    EXPECT_EQ(titles(gd), (Titles{"Binary, retitled", "last", "new"}));
    EXPECT_EQ(GDSearch(&gd, "1/new"), 2);
}

TEST(MenuWrite, PlainFormIsTheItemLinesWithoutEndLine) {
    GopherMenu gd;
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GDtoNet(gd, fd, 0, nullptr), 0); }), "");
    GDaddGS(gd, entry('1', "Docs", "1/docs"));
    GopherItem plus = entry('0', "About", "0/about");
    plus.plus = 1;
    GDaddGS(gd, plus);
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GDtoNet(gd, fd, 0, "T"), 0); }),
              "1Docs\tT1/docs\tsrv\t70\r\n0About\tT0/about\tsrv\t70\t+\r\n");
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GDtoNet(gd, fd, 5, nullptr), 0); }), "");
}

TEST(MenuWrite, HtmlFormIsFramedAsADefinitionList) {
    GopherMenu gd;
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GDtoNet(gd, fd, 2, nullptr), 0); }),
              "<DL COMPACT>\r\n</DL>\r\n");
    GDaddGS(gd, entry('i', "Hello", ""));
    std::string html = capture_writes([&](int fd) { EXPECT_EQ(GDtoNet(gd, fd, 2, nullptr), 0); });
    EXPECT_EQ(html, "<DL COMPACT>\r\n<DT>Hello</DL>\r\n");
}

TEST(MenuWrite, ALargeMenuIsWrittenWhole) {
    GopherMenu gd;
    std::string want;
    for (int i = 0; i < 5000; i++) {
        std::string t = "item " + std::to_string(i);
        std::string p = "0/file" + std::to_string(i);
        GopherItem gs = entry('0', t.c_str(), p.c_str());
        GDaddGS(gd, gs);
        want += GSmenuLine(gs, nullptr);
    }
    ASSERT_GT(want.size(), 128u * 1024);
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GDtoNet(gd, fd, 0, nullptr), 0); }), want);
    std::string plus =
        capture_writes([&](int fd) { EXPECT_EQ(GDplustoNet(gd, fd, nullptr, nullptr), 0); });
    EXPECT_EQ(plus.size(), want.size() + 5000 * std::string("+INFO: ").size());
}

TEST(MenuWrite, AFailedWriteIsReported) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    close(sv[1]);
    GopherMenu gd;
    GDaddGS(gd, entry('0', "a", "0/a"));
    signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(GDtoNet(gd, sv[0], 0, nullptr), -1);
    EXPECT_EQ(GDplustoNet(gd, sv[0], nullptr, nullptr), -1);
    signal(SIGPIPE, SIG_DFL);
    close(sv[0]);
}

TEST(MenuReadPlain, ReadsLinesUpToTheEndLineSkippingUnacceptedTypes) {
    BufferSource src(
        "1Docs\t1/docs\tsrv\t70\t+\r\n"
        "6Uuencoded\t6/u\tsrv\t70\r\n"
        "0About\t0/about\tsrv\t70\r\n"
        ".\r\n"
        "0After\t0/after\tsrv\t70\r\n");
    GopherMenu gd;
    GDfromNet(gd, src);
    EXPECT_EQ(titles(gd), (Titles{"Docs", "About"}));
    EXPECT_EQ(GDSearch(&gd, "0/about"), 1);
}

TEST(MenuReadPlain, AnErrorReplyOfSeveralLinesBecomesOneItemPerLine) {
    BufferSource src("3No such file\r\nTry again\r\nlater\r\n.\r\n");
    GopherMenu gd;
    GDfromNet(gd, src);
    ASSERT_EQ(gd.count(), 3);
    EXPECT_EQ(gd[0].type, '3');
    EXPECT_STREQ(gd[0].title.value(), "No such file\r");
    EXPECT_EQ(gd[1].type, 'i');
    EXPECT_STREQ(gd[1].title.value(), "Try again\r");
    EXPECT_EQ(gd[2].type, 'i');
    EXPECT_STREQ(gd[2].title.value(), "later");
    EXPECT_STREQ(gd[2].path.value(), "");
}

TEST(MenuReadPlain, ReadsFromADescriptor) {
    FedSocket sock("0a\t0/a\th\t70\r\n0b\t0/b\th\t70\r\n");
    GopherMenu gd;
    GDfromNet(gd, sock.fd());
    EXPECT_EQ(titles(gd), (Titles{"a", "b"}));
}

TEST(MenuReadPlus, AnInputThatIsNoListingAddsNothing) {
    const char* inputs[] = {"",
                            ".\r\n+INFO: 0a\t0/a\th\t70\r\n",
                            "xINFO: 0a\t0/a\th\t70\r\n",
                            "+ADMIN: 0a\t0/a\th\t70\r\n",
                            "+info: 0a\t0/a\th\t70\r\n",
                            "+"};
    for (const char* in : inputs) {
        BufferSource src(in);
        GopherMenu gd;
        EXPECT_EQ(GDplusfromNet(gd, src), 0) << in;
        EXPECT_EQ(gd.count(), 0) << in;
    }
}

TEST(MenuReadPlus, SkipsUnusableItemsAndKeepsWhatWasReadBeforeAnError) {
    BufferSource src(
        "+INFO: 0a\t0/a\th\t70\t+\r\n+ABSTRACT:\r\n x\r\n"
        "+INFO: 6bad\t6/b\th\t70\r\n"
        "+INFO: 0c\t0/c\th\t70\r\n"
        "+INFO: 0d\t0/d");
    GopherMenu gd;
    EXPECT_EQ(GDplusfromNet(gd, src), 2);
    EXPECT_EQ(titles(gd), (Titles{"a", "c"}));
    EXPECT_EQ(GSgetNumBlocks(gd[0]), 1);
}

TEST(MenuReadPlus, ReadsFromADescriptor) {
    FedSocket sock("+INFO: 0a\t0/a\th\t70\t+\r\n+INFO: 1b\t1/b\th\t70\t+\r\n");
    GopherMenu gd;
    EXPECT_EQ(GDplusfromNet(gd, sock.fd()), 2);
    EXPECT_EQ(titles(gd), (Titles{"a", "b"}));
}

}  // namespace
