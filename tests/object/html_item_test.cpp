/*
 * Checks the HTML line that GStoNet writes for a menu item in form 2. Each test builds an item,
 * sends it through a socket pair and compares all the bytes. The link target comes from the URL of
 * the item, stated or derived, so an item without one gives no output. Abstract and score follow
 * the link, and an overlong line is cut without breaking its markup.
 */
#include <gtest/gtest.h>

#include <string>

#include "item_capture.h"
#include "item_fixtures.h"
#include "object/gopher_item.h"
#include "object/item_url.h"

namespace {

// What the HTML form of the item puts on a socket (through GStoNet, form 2).
std::string html_of(const GopherItem& gs) {
    // A ticket is passed each time, yet none of the expected texts holds it: links in this form go
    // out without one.
    return capture_writes([&](int sock) { EXPECT_EQ(GStoNet(gs, sock, 2, "*ticket* "), 0); });
}

TEST(HtmlItem, LinkLineIsByteExact) {
    EXPECT_EQ(html_of(make_entry('1', "Docs", "1/docs", "srv", 70)),
              "<DT><A HREF=\"gopher://srv:70/11/docs\">Docs</A>\r\n");
}

TEST(HtmlItem, InformationLineHasNoLineEnd) {
    EXPECT_EQ(html_of(make_entry('i', "Welcome <all>", "", "error.host", 1)),
              "<DT>Welcome &lt;all&gt;");
}

TEST(HtmlItem, AbstractLinesAndScoreFollowTheLink) {
    GopherItem gs = make_entry('0', "Paper", "0/paper", "srv", 70);
    GSsetAbstract(gs, "First line");
    GSsetAbstract(gs, "a<b & c");
    GSsetBlock(gs, "ASK", "Name:", 0);
    // Neither this block nor ASK may show up, as the abstract is found by its exact name, case
    // included.
    GSsetBlock(gs, "abstract", "not exactly ABSTRACT", 0);
    gs.weight = 42;
    EXPECT_EQ(html_of(gs),
              "<DT><A HREF=\"gopher://srv:70/00/paper\">Paper</A>\r\n"
              "<DD>First line\r\na&lt;b &amp; c\r\n\r\n"
              "<DD>Score: 42\r\n");
}

TEST(HtmlItem, FtpItemLinksToTheFtpUrl) {
    // The host comes from the selector, up to the '@', and not from the item's own host "me".
    EXPECT_EQ(html_of(make_entry('1', "Pub", "ftp:fhost@/pub/x y", "me", 70)),
              "<DT><A HREF=\"ftp://fhost/pub/x y\">Pub</A>\r\n");
}

TEST(HtmlItem, HtmlDocumentLinksToItsHtmlRendering) {
    GopherItem gs = make_entry('0', "Page", "0/a.html", "srv", 70);
    // The HTML view changes the link: type and selector "0/a.html" become "h" and "h/a.html".
    GSaddView(gs, "text/html", "En_US", 2000);
    EXPECT_EQ(html_of(gs), "<DT><A HREF=\"gopher://srv:70/hh/a.html\">Page</A>\r\n");
}

TEST(HtmlItem, ItemWithoutUrlIsLeftOut) {
    // Without a host no URL can be derived. The weight shows that the score line is left out along
    // with the link.
    GopherItem gs = make_entry('1', "Nowhere", "1/x", nullptr, 70);
    gs.weight = 3;
    EXPECT_EQ(html_of(gs), "");
    EXPECT_EQ(html_of(GopherItem()), "");
}

TEST(HtmlItem, HostileTitleAndUrlCannotLeaveTheirContext) {
    GopherItem gs = make_entry('h', "</A><script>alert('t')</script>", "GET /", "srv", 80);
    GSsetURL(gs, "x\" onmouseover='alert(1)'><b>");
    EXPECT_EQ(html_of(gs),
              "<DT><A HREF=\"x&quot; onmouseover=&#39;alert(1)&#39;&gt;&lt;b&gt;\">"
              "&lt;/A&gt;&lt;script&gt;alert('t')&lt;/script&gt;</A>\r\n");
}

// The line stays whole within 1023 bytes: the title is cut at a reference boundary.
TEST(HtmlItem, LongTitleIsCutToFitTheLine) {
    GopherItem gs = make_entry('1', "", "1/x", "srv", 70);
    gs.title.set(std::string(2000, '&'));
    std::string head = "<DT><A HREF=\"gopher://srv:70/11/x\">";
    std::string out = html_of(gs);
    // The head is 35 bytes and the closing tag with CR LF 6, which leaves 982 bytes. At 5 bytes a
    // reference that is 196 whole ones, and 2 bytes stay unused.
    size_t refs = (1023 - head.size() - 6) / 5;
    std::string title;
    for (size_t i = 0; i < refs; ++i) title += "&amp;";
    EXPECT_EQ(out, head + title + "</A>\r\n");
    EXPECT_LE(out.size(), 1023u);
}

TEST(HtmlItem, LongHostileTargetIsCutToFitTheLine) {
    GopherItem gs = make_entry('1', "T", "1/x", "srv", 70);
    GSsetURL(gs, std::string(400, '"').c_str());
    std::string out = html_of(gs);
    // 255 target bytes of '"' are 1530 escaped bytes; 1002 fit beside the framing.
    std::string href;
    // 167 references of 6 bytes are 1002 bytes; with 21 bytes of framing the line is exactly 1023.
    // Nothing is left for the title, so the link text is empty.
    for (int i = 0; i < 167; ++i) href += "&quot;";
    EXPECT_EQ(out, "<DT><A HREF=\"" + href + "\"></A>\r\n");
    EXPECT_EQ(out.size(), 1023u);
}

}  // namespace
