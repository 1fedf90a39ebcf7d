#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "object/gopher_item.h"
#include "object/item_url.h"

namespace {

struct Fields {
    char type;
    const char* path;  // nullptr: not set
    const char* host;  // nullptr: not set
    int port;
};

GopherItem make_item(const Fields& f) {
    GopherItem gs;
    gs.type = f.type;
    gs.path.set(f.path);
    gs.host.set(f.host);
    gs.port = f.port;
    return gs;
}

std::string show(const std::optional<std::string>& s) {
    return s ? "\"" + *s + "\"" : std::string("none");
}

struct BuildCase {
    Fields item;
    const char* url;  // nullptr: none
};

class UrlFromItem : public testing::TestWithParam<BuildCase> {};

TEST_P(UrlFromItem, BuildsTheUrlOfEveryKindOfItem) {
    const BuildCase& c = GetParam();
    GopherItem gs = make_item(c.item);
    std::optional<std::string> want;
    if (c.url != nullptr) want = c.url;
    EXPECT_EQ(show(GSgetURL(gs)), show(want));
    EXPECT_EQ(GSurlIsBuiltGopher(gs), want && want->starts_with("gopher:"));
    ParsedUrl url;
    URLfromGS(url, gs);
    EXPECT_EQ(show(URLget(url) ? std::optional<std::string>(URLget(url)) : std::nullopt),
              show(want));
}

INSTANTIATE_TEST_SUITE_P(
    Types, UrlFromItem,
    testing::Values(BuildCase{{'1', "1/docs", "srv", 70}, "gopher://srv:70/11/docs"},
                    BuildCase{{'0', "0/a b", "srv", 70}, "gopher://srv:70/00/a%20b"},
                    BuildCase{{'7', "7/s?q=a&b", "my host", 7070},
                              "gopher://my%20host:7070/77/s%3fq%3da%26b"},
                    BuildCase{{'1', "", "srv", 70}, "gopher://srv:70/1"},
                    BuildCase{{'0', "GET /index.html", "srv", 80}, "http://srv:80/index.html"},
                    BuildCase{{'h', "GET /a b/", "srv", 8080}, "http://srv:8080/a%20b/"},
                    BuildCase{{'8', "guest", "srv", 23}, "telnet://guest@srv:23"},
                    BuildCase{{'8', "", "srv", 23}, "telnet://srv:23"},
                    BuildCase{{'8', nullptr, "srv", 23}, "telnet://srv:23"},
                    BuildCase{{'T', "x y", "ibm", 2023}, "tn3270://x%20y@ibm:2023"},
                    BuildCase{{'1', "ftp:fhost@/pub/x y", "me", 70}, "ftp://fhost/pub/x%20y"},
                    // A "URL=" entry gives the path without its leading "/".
                    BuildCase{{'1', "ftp:fhost@pub/", "me", 70}, "ftp://fhost/pub/"},
                    BuildCase{{'1', "ftp:fhost@/", "me", 70}, "ftp://fhost/"},
                    BuildCase{{'1', nullptr, "srv", 70}, ""},
                    BuildCase{{'1', "1/x", nullptr, 70}, nullptr},
                    BuildCase{{0, "1/x", "srv", 70}, nullptr}));

TEST(UrlFromItem, LongUrlIsCutWithoutAHalfEscape) {
    GopherItem gs = make_item({'0', "", "srv", 70});
    gs.path.set(std::string(1000, ' '));
    std::string url = GSgetURL(gs).value();
    // "gopher://srv:70/0" and as many whole "%20" as fit in 2047 bytes.
    EXPECT_EQ(url.size(), 17u + 676 * 3);
    EXPECT_EQ(url.substr(url.size() - 3), "%20");
}

TEST(ItemUrl, BuiltUrlFollowsTheCurrentFields) {
    GopherItem gs = make_item({'1', "1/old", "srv", 70});
    EXPECT_EQ(GSgetURL(gs).value(), "gopher://srv:70/11/old");
    gs.path.set("1/new");
    gs.port = 7070;
    EXPECT_EQ(GSgetURL(gs).value(), "gopher://srv:7070/11/new");
    EXPECT_FALSE(gs.url);
}

TEST(ItemUrl, ExplicitUrlStaysUntilRemoved) {
    GopherItem gs = make_item({'1', "1/docs", "srv", 70});
    GSsetURL(gs, "http://elsewhere/");
    gs.path.set("1/other");
    EXPECT_EQ(GSgetURL(gs).value(), "http://elsewhere/");
    GSsetURL(gs, "mailto:x@y");
    EXPECT_EQ(GSgetURL(gs).value(), "mailto:x@y");
    GSsetURL(gs, nullptr);
    EXPECT_EQ(GSgetURL(gs).value(), "gopher://srv:70/11/other");
}

struct FromUrlCase {
    const char* text;
    int given;
    Fields before;  // the fields the entry set before its "URL=" line
    const char* title_before;
    Fields after;
    const char* title_after;
    int mask;
};

class ItemFromUrl : public testing::TestWithParam<FromUrlCase> {};

TEST_P(ItemFromUrl, FillsTheFieldsTheEntryHasNotGiven) {
    const FromUrlCase& c = GetParam();
    GopherItem gs = make_item(c.before);
    gs.title.set(c.title_before);
    EXPECT_EQ(GSfromURL(gs, c.text, "me", 7070, c.given), c.mask);
    EXPECT_EQ(gs.type, c.after.type);
    EXPECT_STREQ(gs.path.value(), c.after.path);
    EXPECT_STREQ(gs.host.value(), c.after.host);
    EXPECT_EQ(gs.port, c.after.port);
    EXPECT_STREQ(gs.title.value(), c.title_after);
    EXPECT_EQ(GSgetURL(gs).value(), c.text);
}

constexpr int kAll = GIVEN_PATH | GIVEN_TYPE | GIVEN_TITLE | GIVEN_PORT | GIVEN_HOST;
constexpr Fields kEmpty{0, nullptr, nullptr, 0};

INSTANTIATE_TEST_SUITE_P(
    Schemes, ItemFromUrl,
    testing::Values(FromUrlCase{"gopher://srv/0/a%20b",
                                0,
                                kEmpty,
                                nullptr,
                                {'0', "/a b", "srv", 70},
                                "gopher://srv/0/a%20b",
                                kAll},
                    FromUrlCase{"gopher://[2001:db8::7]:7071/0/a",
                                0,
                                kEmpty,
                                nullptr,
                                {'0', "/a", "2001:db8::7", 7071},
                                "gopher://[2001:db8::7]:7071/0/a",
                                kAll},
                    FromUrlCase{"gopher://srv:210",
                                GIVEN_TYPE | GIVEN_HOST | GIVEN_PORT,
                                {'7', nullptr, "h", 1},
                                nullptr,
                                {'7', "", "h", 1},
                                "gopher://srv:210",
                                kAll},
                    // A selector marked as given but never set is still filled.
                    FromUrlCase{"gopher://srv/1/x",
                                GIVEN_PATH,
                                kEmpty,
                                nullptr,
                                {'1', "/x", "srv", 70},
                                "gopher://srv/1/x",
                                kAll},
                    FromUrlCase{"http://www.x.org/dir/page.html",
                                GIVEN_TITLE,
                                kEmpty,
                                "Home",
                                {'h', "GET /dir/page.html", "www.x.org", 80},
                                "Home",
                                kAll},
                    FromUrlCase{"http://www.x.org:8080",
                                GIVEN_PATH,
                                {0, "mine", nullptr, 0},
                                nullptr,
                                {'h', "mine", "www.x.org", 8080},
                                "http://www.x.org:8080",
                                kAll},
                    FromUrlCase{"ftp://fhost/pub/",
                                0,
                                kEmpty,
                                nullptr,
                                {'1', "ftp:fhost@pub/", "me", 7070},
                                "ftp://fhost/pub/",
                                kAll},
                    FromUrlCase{"ftp://fhost",
                                0,
                                kEmpty,
                                nullptr,
                                {'1', "ftp:fhost@/", "me", 7070},
                                "ftp://fhost",
                                kAll},
                    FromUrlCase{"ftp://u:pw@fhost/pub/a%20file.txt",
                                GIVEN_HOST,
                                {0, nullptr, "given", 0},
                                nullptr,
                                {'0', "ftp:fhost@pub/a file.txt", "given", 7070},
                                "ftp://u:pw@fhost/pub/a%20file.txt",
                                kAll},
                    // The login of a telnet URL replaces a selector the entry gave.
                    FromUrlCase{"telnet://guest@srv",
                                GIVEN_PATH,
                                {0, "old", nullptr, 0},
                                nullptr,
                                {'8', "guest", "srv", 23},
                                "telnet://guest@srv",
                                kAll},
                    FromUrlCase{"tn3270://srv:2023",
                                0,
                                kEmpty,
                                nullptr,
                                {'T', "", "srv", 2023},
                                "tn3270://srv:2023",
                                kAll},
                    // Not parsed: only the URL text changes.
                    FromUrlCase{"mailto:a@b",
                                GIVEN_TITLE,
                                {0, nullptr, nullptr, 0},
                                "Mail",
                                {0, nullptr, nullptr, 0},
                                "Mail",
                                GIVEN_TITLE},
                    FromUrlCase{"http:nohost", 0, kEmpty, nullptr, kEmpty, nullptr, 0}));

TEST(ItemUrl, HtmlUrlOfItemWithHtmlViewPointsAtTheHtmlRendering) {
    GopherItem gs = make_item({'0', "0/a.html", "srv", 70});
    EXPECT_EQ(GSgetURLhtml(gs).value(), "gopher://srv:70/00/a.html");
    GSaddView(gs, "Text/HTML", "En_US", 100);
    EXPECT_EQ(GSgetURLhtml(gs).value(), "gopher://srv:70/hh/a.html");
    EXPECT_EQ(GSgetURL(gs).value(), "gopher://srv:70/00/a.html");
}

TEST(ItemUrl, HtmlRewriteTouchesOnlyGopherUrlsAndStaysInside) {
    GopherItem gs = make_item({'0', "GET /a.html", "srv", 80});
    GSaddView(gs, "text/html", "", 10);
    EXPECT_EQ(GSgetURLhtml(gs).value(), "http://srv:80/a.html");
    GSsetURL(gs, "gopher://srv/0");
    EXPECT_EQ(GSgetURLhtml(gs).value(), "gopher://srv/h");
    GSsetURL(gs, "gopher://srv");
    EXPECT_EQ(GSgetURLhtml(gs).value(), "gopher://srv");
    GSsetURL(gs, nullptr);
    gs.host.init();
    EXPECT_FALSE(GSgetURLhtml(gs));
}

TEST(ItemUrl, HtmlTargetOfFtpItemIsUnescaped) {
    EXPECT_EQ(GStoNetURL(make_item({'1', "ftp:fhost@/pub/x y", "me", 70})), "ftp://fhost/pub/x y");
    EXPECT_EQ(GStoNetURL(make_item({'1', "ftp:fhost@pub/", "me", 70})), "ftp://fhost/pub/");
    EXPECT_EQ(GStoNetURL(make_item({'0', "ftp:fhost@//x", "me", 70})), "ftp://fhost//x");
    // Without "@" the item's own URL is the target.
    EXPECT_EQ(GStoNetURL(make_item({'1', "ftp:fhost", "me", 70})), "ftp://fhost/");
    EXPECT_EQ(GStoNetURL(make_item({'1', "1/x", nullptr, 70})), "");
}

TEST(ItemUrl, HtmlTargetHoldsAtMost255Bytes) {
    GopherItem gs = make_item({'1', "ftp:fhost@/", "me", 70});
    gs.path.set("ftp:fhost@/" + std::string(400, 'x'));
    EXPECT_EQ(GStoNetURL(gs), "ftp://fhost/" + std::string(255 - 12, 'x'));
}

}  // namespace
