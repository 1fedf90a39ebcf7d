// The item record: copying, clearing, overlaying, the Gopher+ part, connecting and the
// texts the server gives its own items.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>

#include "io/globals.h"
#include "item_fixtures.h"
#include "object/gopher_item.h"
#include "object/item_url.h"
#include "object/wire_text.h"

namespace {

// Exercises the life of an item record: deep copy, move, reset, merging an overlay into a base,
// the Gopher+ part that setters create on demand, and connecting to the item's address. Most tests
// build an item with menu_item, which relies on the fixture's default host srv and port 70, values
// that the expectations spell out. They then change it through the GS functions and look at both
// the plain fields and the Gopher+ part. The debug and time zone tests alter process-wide state,
// which they put back before they end.
GopherItem menu_item(char type, const char* title, const char* path) {
    return make_entry(type, title, path);
}

// An item with every field and a Gopher+ part.
GopherItem filled_item() {
    GopherItem gs = menu_item('0', "About", "0/about");
    // The numbers differ from each other, so a copy that mixed up num, weight and ttl would be
    // noticed.
    gs.num = 3;
    gs.weight = 7;
    gs.ttl = 60;
    gs.plus = 1;
    gs.ask = 1;
    GSsetAdmin(gs, "Ann <ann@srv>");
    GSsetModDate(gs, "today");
    // 2048 bytes show up later as the size text 2k, which is 2048 / 1024.
    GSaddView(gs, "text/plain", "En_US", 2048);
    GSsetAbstract(gs, "one");
    return gs;
}

TEST(ItemCopy, CopiesEveryFieldDeeply) {
    GopherItem src = filled_item();
    GopherItem dst;
    dst = src;
    // The source changes after the assignment, so a copy that still shared the title's storage
    // would show the new text.
    src.title.set("changed");
    GSsetAbstract(src, "two");
    EXPECT_EQ(dst.type, '0');
    EXPECT_STREQ(dst.title.value(), "About");
    EXPECT_STREQ(dst.path.value(), "0/about");
    EXPECT_STREQ(dst.host.value(), "srv");
    EXPECT_EQ(dst.port, 70);
    EXPECT_EQ(dst.num, 3);
    EXPECT_EQ(dst.weight, 7);
    EXPECT_EQ(dst.ttl, 60);
    EXPECT_EQ(dst.plus, 1);
    EXPECT_EQ(dst.ask, 1);
    EXPECT_STREQ(GSgetAdmin(dst), "Ann <ann@srv>");
    EXPECT_STREQ(GSgetModDate(dst), "today");
    ASSERT_EQ(GSgetNumViews(dst), 1);
    EXPECT_STREQ(GSgetView(dst, 0)->size.value(), "2k");
    ASSERT_EQ(GSgetNumBlocks(dst), 1);
    EXPECT_EQ(BLgetNumLines(*GSgetBlock(dst, 0)), 1);
}

TEST(ItemMove, HandsEveryFieldOverAndLeavesTheSourceEmpty) {
    GopherItem src = filled_item();
    GSsetURL(src, "http://example.org/");
    std::string listing;
    // The listing is taken before the move and again from the destination, so one comparison
    // covers what GSplusAppend writes, without naming each attribute.
    GSplusAppend(src, nullptr, nullptr, listing);
    GopherItem dst;
    dst = std::move(src);
    std::string moved;
    GSplusAppend(dst, nullptr, nullptr, moved);
    EXPECT_EQ(moved, listing);
    // NOLINTBEGIN(bugprone-use-after-move): a moved-from item is defined to be empty
    EXPECT_EQ(src.type, 0);
    EXPECT_FALSE(src.title.has_value());
    EXPECT_FALSE(src.path.has_value());
    EXPECT_FALSE(src.host.has_value());
    EXPECT_EQ(src.port, 0);
    EXPECT_EQ(src.num, 0);
    EXPECT_EQ(src.ttl, -1);
    EXPECT_EQ(src.ask, 0);
    // A move hands the whole part over and leaves null here, unlike init(), which keeps an emptied
    // part.
    EXPECT_EQ(src.gplus, nullptr);
    EXPECT_EQ(src.url, nullptr);
    // It can be filled again, as a scan's scratch item is.
    src.title.set("next");
    // The part is null at this point, so adding a view has to create a new one first.
    GSaddView(src, "text/plain", "En_US", 10);
    EXPECT_EQ(GSgetNumViews(src), 1);
    // NOLINTEND(bugprone-use-after-move)
}

TEST(ItemCopy, CarriesAnExplicitUrlAndBuildsTheOtherFromCurrentFields) {
    GopherItem src = menu_item('1', "Docs", "1/docs");
    GopherItem dst;
    dst = src;
    // The source has no explicit URL, so there is none to carry; GSgetURL works one out from the
    // fields when asked.
    EXPECT_EQ(dst.url, nullptr);
    EXPECT_EQ(GSgetURL(dst), GSgetURL(src));
    // The item type comes before the selector: 1 followed by 1/docs gives 11/docs.
    EXPECT_EQ(GSgetURL(dst), std::optional<std::string>("gopher://srv:70/11/docs"));
    // A later change of the copy is seen in its URL: nothing stale was carried.
    dst.host.set("other");
    EXPECT_EQ(GSgetURL(dst), std::optional<std::string>("gopher://other:70/11/docs"));

    // An IPv6 literal host stands in brackets.
    dst.host.set("2001:db8::1");
    EXPECT_EQ(GSgetURL(dst), std::optional<std::string>("gopher://[2001:db8::1]:70/11/docs"));

    GSsetURL(src, "http://web/x");
    dst = src;
    EXPECT_EQ(GSgetURL(dst), std::optional<std::string>("http://web/x"));
    GSsetURL(src, "http://web/y");
    // The explicit URL is copied by value, so the source's later change to /y does not reach the
    // copy.
    EXPECT_EQ(GSgetURL(dst), std::optional<std::string>("http://web/x"));
}

TEST(ItemCopy, ASourceWithoutGopherPlusPartLeavesNoStaleAttributes) {
    GopherItem dst = menu_item('0', "Old", "0/old");
    GSaddView(dst, "text/plain", "En_US", 10);
    GSsetAbstract(dst, "old abstract");
    GSsetAdmin(dst, "old admin");
    GopherItem src = menu_item('1', "New", "1/new");
    dst = src;
    EXPECT_STREQ(dst.title.value(), "New");
    EXPECT_EQ(GSgetNumViews(dst), 0);
    // 0 and not -1: an item without the part would answer -1, so the destination's part is still
    // there but emptied.
    EXPECT_EQ(GSgetNumBlocks(dst), 0);
    EXPECT_EQ(GSgetAdmin(dst), nullptr);
}

TEST(ItemInit, ClearsFieldsKeepsTheEmptiedPartAndDropsTheUrl) {
    GopherItem gs = menu_item('0', "t", "0/t");
    gs.ttl = 5;
    gs.num = 2;
    GSaddView(gs, "text/plain", "", 1);
    GSsetBlock(gs, "ASK", "Name:", 0);
    GSsetURL(gs, "http://x/");
    gs.init();
    EXPECT_EQ(gs.type, 0);
    EXPECT_EQ(gs.title.value(), nullptr);
    EXPECT_EQ(gs.path.value(), nullptr);
    EXPECT_EQ(gs.host.value(), nullptr);
    EXPECT_EQ(gs.port, 0);
    EXPECT_EQ(gs.num, 0);
    EXPECT_EQ(gs.ttl, -1);
    // An ASSERT, because the counts below are meant to show an emptied part, not an absent one.
    ASSERT_NE(gs.gplus, nullptr);
    EXPECT_EQ(GSgetNumViews(gs), 0);
    EXPECT_EQ(GSgetNumBlocks(gs), 0);
    EXPECT_EQ(gs.url, nullptr);
}

TEST(ItemGplusPart, AbsentPartGivesNoViewsAndNoBlocks) {
    GopherItem gs;
    EXPECT_EQ(GSgetNumViews(gs), 0);
    EXPECT_EQ(GSgetView(gs, 0), nullptr);
    // -1 tells a missing part from one without blocks, which gives 0 as seen below; the view count
    // is 0 in both cases. Code that loops up to the block count copes with either value.
    EXPECT_EQ(GSgetNumBlocks(gs), -1);
    EXPECT_EQ(GSgetBlock(gs, 0), nullptr);
    EXPECT_EQ(GSgetAdmin(gs), nullptr);
    // Setting an attribute creates the part, even if it is the first one the item gets.
    GSsetModDate(gs, "d");
    EXPECT_NE(gs.gplus, nullptr);
    EXPECT_EQ(GSgetNumBlocks(gs), 0);
    gs.gplus.reset();
    EXPECT_EQ(gs.gplus, nullptr);
}

struct MergeCase {
    const char* name;
    char base_type;
    const char* base_path;
    char over_type;
    char want_type;
    const char* want_path;
};

// Retyping rewrites the first character of the selector, so 9/bin/x becomes 0/bin/x. The selector
// of a type 1 base stays as it is although the item's type changes. An empty selector has no
// character to rewrite and must stay empty.
TEST(ItemMerge, TheOverlayTypeRetypesTheSelectorExceptOfDirectories) {
    const MergeCase cases[] = {
        {"directory keeps 1", '1', "1/dir", '0', '0', "1/dir"},
        {"binary becomes document", '9', "9/bin/x", '0', '0', "0/bin/x"},
        {"no overlay type", '9', "9/bin/x", 0, '9', "9/bin/x"},
        {"empty selector", '9', "", 'I', 'I', ""},
    };
    for (const MergeCase& c : cases) {
        GopherItem base = menu_item(c.base_type, "Base", c.base_path);
        GopherItem over;
        over.type = c.over_type;
        // Without a host the merge would do nothing, and the expected types could not be reached.
        over.host.set("srv");
        GSmerge(base, over);
        EXPECT_EQ(base.type, c.want_type) << c.name;
        EXPECT_STREQ(base.path.value(), c.want_path) << c.name;
    }
}

TEST(ItemMerge, AnOverlayWithoutHostChangesNothing) {
    GopherItem base = menu_item('0', "Base", "0/b");
    base.num = 4;
    GopherItem over;
    over.type = '1';
    over.title.set("Other");
    over.port = 99;
    GSsetAbstract(over, "x");
    GSmerge(base, over);
    EXPECT_EQ(base.type, '0');
    EXPECT_STREQ(base.title.value(), "Base");
    EXPECT_EQ(base.port, 70);
    EXPECT_EQ(base.num, 4);
    // The overlay's abstract must not even cause an empty part to be created in the base.
    EXPECT_EQ(base.gplus, nullptr);
}

TEST(ItemMerge, TakesTheOverlaysFieldsThatAreSet) {
    GopherItem base = menu_item('0', "Base", "0/b");
    base.num = 4;
    base.weight = 9;
    base.plus = 1;
    base.ttl = 30;
    GSsetModDate(base, "base date");
    GSaddView(base, "text/plain", "En_US", 5);
    GSsetAbstract(base, "base abstract");

    GopherItem over;
    // Title, type, port, weight, plus and ttl keep their initial values in this overlay, and those
    // count as not set. The base's values therefore survive the merge.
    over.host.set("elsewhere");
    over.num = -1;  // no number: the base keeps its own
    GSsetAdmin(over, "Bob <bob@x>");
    GSsetBlock(over, "ABSTRACT", "overlay abstract", 0);
    GSsetBlock(over, "ASK", "Name:", 0);
    GSmerge(base, over);
    EXPECT_STREQ(base.title.value(), "Base");
    EXPECT_STREQ(base.host.value(), "elsewhere");
    EXPECT_EQ(base.port, 70);
    EXPECT_EQ(base.num, 4);
    EXPECT_EQ(base.weight, 9);
    EXPECT_EQ(base.plus, 1);
    EXPECT_EQ(base.ttl, 30);
    EXPECT_STREQ(GSgetAdmin(base), "Bob <bob@x>");
    EXPECT_STREQ(GSgetModDate(base), "base date");
    EXPECT_EQ(GSgetNumViews(base), 1);
    // ABSTRACT exists in the base and is replaced in its place, while ASK is new and goes behind
    // it, so two blocks remain and not three.
    ASSERT_EQ(GSgetNumBlocks(base), 2);
    EXPECT_STREQ(BLgetLine(*GSgetBlock(base, 0), 0), "overlay abstract");
    EXPECT_STREQ(GSgetBlock(base, 1)->name.value(), "ASK");

    GopherItem second;
    second.host.set("h");
    second.title.set("New title");
    second.port = 7070;
    second.weight = 2;
    second.num = 0;  // an overlay without "Numb=" has 0, which replaces the number
    GSmerge(base, second);
    // The port, weight and title now replace the base's because they are set.
    EXPECT_STREQ(base.title.value(), "New title");
    EXPECT_EQ(base.port, 7070);
    EXPECT_EQ(base.weight, 2);
    EXPECT_EQ(base.num, 0);
    EXPECT_EQ(GSgetNumBlocks(base), 2);  // an overlay without a Gopher+ part keeps the blocks
}

TEST(ItemMerge, AnAskDirectoryOverlayAddsTheMenuView) {
    GopherItem base = menu_item('0', "Base", "0/b");
    GopherItem over;
    over.type = '1';
    // Both conditions are present here, a type 1 overlay and its ask flag. The view that results
    // has no size, which is written as .0k.
    over.ask = 1;
    over.host.set("srv");
    GSmerge(base, over);
    ASSERT_EQ(GSgetNumViews(base), 1);
    EXPECT_EQ(VItoLine(*GSgetView(base, 0)), " application/gopher+-menu En_US: <.0k>");
    EXPECT_EQ(base.ask, 0);  // the flag itself is not merged
}

TEST(ItemDebugDump, WritesTheFieldsAndBlocksToStandardError) {
    GopherItem gs = menu_item('0', "About", "0/about");
    GSsetAbstract(gs, "line");
    DEBUG = 1;
    testing::internal::CaptureStderr();
    GSplusPrint(gs, "label");
    std::string err = testing::internal::GetCapturedStderr();
    // The dump must leave the global switch as it found it. It is cleared right after, so that
    // later tests in the same process do not run with debugging on.
    EXPECT_EQ(DEBUG, 1);
    DEBUG = 0;
    EXPECT_EQ(err,
              "label: Type=0,Title=About,Path=0/about,Host=srv,Port=70,Num=0,Weight=0,Plus=0,"
              "Ask=0\r\n+ABSTRACT:\r\n line\r\n===============\r\n");
}

TEST(ItemConnect, ConnectsToTheItemsHostAndPort) {
    int lsock = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(lsock, 0);
    // The port stays 0, so the system picks a free one at bind, and getsockname reads it back for
    // the item. A fixed number could clash with another process.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(lsock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(lsock, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(lsock, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    GopherItem gs = menu_item('1', "t", "1/");
    gs.host.set("127.0.0.1");
    gs.port = ntohs(addr.sin_port);
    // No second thread is needed: the listening socket completes the connection through its
    // backlog before accept is called.
    int s = GSconnect(gs);
    ASSERT_GE(s, 0);
    int peer = accept(lsock, nullptr, nullptr);
    EXPECT_GE(peer, 0);
    close(peer);
    close(s);
    close(lsock);

    GopherItem nohost;
    // A missing host gives a code of its own, -5, instead of a descriptor.
    EXPECT_EQ(GSconnect(nohost), -5);
}

TEST(ItemOwnTexts, AdministratorAndModificationDateForms) {
    EXPECT_EQ(GSadminText("Ann Admin", "ann@srv"), "Ann Admin <ann@srv>");
    const char* old_tz = std::getenv("TZ");
    // Copied into a string, because the setenv calls below may invalidate the pointer that getenv
    // returned.
    std::string saved = old_tz != nullptr ? old_tz : "";
    setenv("TZ", "UTC0", 1);
    // localtime_r need not look at TZ again by itself, so each change is followed by tzset.
    tzset();
    EXPECT_EQ(GSmodDateText(0), "Thu Jan  1 00:00:00 1970 <19700101000000>");
    setenv("TZ", "EST5", 1);
    tzset();
    // 365 days after the epoch is midnight UTC on 1 January 1971. Five hours less is 19:00 on 31
    // December 1970, so both halves of the text must use local time.
    EXPECT_EQ(GSmodDateText(86400 * 365), "Thu Dec 31 19:00:00 1970 <19701231190000>");
    // The text is asctime's and strftime's, in and beyond the years of four digits.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // The times sit at edges of the local calendar. 951782400 falls on 29 February 2000, and
    // 1774747800 is 03:30 on 29 March 2026, half an hour after summer time begins. 253402297199 is
    // the last second of the year 9999, the next value lies in 10000, and the last one is the
    // final second of the year 999.
    for (time_t when :
         {time_t{0}, time_t{951782400}, time_t{1766620799}, time_t{1774747800},
          time_t{253402297199}, time_t{253402300800}, time_t{-30610224000}, time_t{-30610227601}}) {
        struct tm local;
        ASSERT_NE(localtime_r(&when, &local), nullptr);
        char readable[64], stamp[32];
        std::string want;  // asctime gives nothing for a year of five digits
        if (asctime_r(&local, readable) != nullptr &&
            std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local) != 0) {
            want = readable;
            // asctime ends its text with a newline; overwriting it gives the blank in front of the
            // stamp.
            want.back() = ' ';
            want += std::string("<") + stamp + ">";
        }
        EXPECT_EQ(GSmodDateText(when), want) << when;
    }
    // A variable that was not set has to be removed again, since an empty TZ is not the same as
    // none.
    if (old_tz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
