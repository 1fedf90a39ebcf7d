// The HTML page of a directory: the head, the introduction (".about.html" or the root's
// headings) and the menu as links, with every configured text escaped.
#include <gtest/gtest.h>

#include <string>

#include "listdir_fixture.h"

namespace {

// Compares HTML pages byte for byte. page() builds the fixed frame, link() one menu entry, and a
// test supplies the introduction that goes between head and list. The constructor configures texts
// with quotes, "&" and angle brackets, so full comparisons check escaping too: a quote becomes
// &quot; inside the mailto attribute but stays plain in a heading. Files must be in the tree
// before reply() asks for the text/html view.
class HtmlPage : public ListdirTest {
  protected:
    HtmlPage() {
        config("ADMINEMAIL", "ann\"<x>@example.org");
        config("SITE", "Bits & <Bytes>");
        config("ORG", "The \"Org\"");
    }
    static std::string page(const std::string& intro, const std::string& items) {
        return "<HTML>\r\n<HEAD>\r\n<LINK rev=made href=\"mailto:ann&quot;&lt;x&gt;@example.org\">"
               "\r\n</HEAD>\r\n<BODY>\r\n" +
               intro + "<DL COMPACT>\r\n" + items + "</DL>\r\n</BODY>\r\n</HTML>\r\n.\r\n";
    }
    static std::string link(const char* selector, const char* title) {
        return std::string("<DT><A HREF=\"gopher://me.example:7070/") + selector + "\">" + title +
               "</A>\r\n";
    }
};

TEST_F(HtmlPage, RootWithoutAboutFileCarriesTheEscapedSiteAndOrganisation) {
    tree.write("x&y.txt", "hello\n");
    std::string intro = "<H1>Bits &amp; &lt;Bytes&gt;</H1>\r\n<H2>The \"Org\"</H2>\r\n";
    // One name needs two kinds of escaping: "&" becomes %26 in the link's address and &amp; in the
    // visible title.
    std::string expected = page(intro, link("00/x%26y.txt", "x&amp;y.txt"));
    EXPECT_EQ(reply("/", 0, "text/html"), expected);
    EXPECT_EQ(reply("/", 1, "text/html"), "+-1\r\n" + expected);
}

TEST_F(HtmlPage, AboutFileIsSentAsItStandsInPlaceOfTheHeadings) {
    tree.write(".about.html", "<P>About <B>us</B></P>\n");
    tree.write("sub/.about.html", "<P>Below</P>\n");
    tree.write("sub/in.txt", "x\n");
    // The introduction keeps its bare line feed, unlike the lines built around it, and its file is
    // not listed as an item. The link to the directory carries the type h where files have 0.
    EXPECT_EQ(reply("/", 0, "text/html"), page("<P>About <B>us</B></P>\n", link("hh/sub", "sub")));
    EXPECT_EQ(reply("/sub", 0, "text/html"),
              page("<P>Below</P>\n", link("00/sub/in.txt", "in.txt")));
    EXPECT_EQ(reply("/sub/", 0, "text/html"),
              page("<P>Below</P>\n", link("00/sub/in.txt", "in.txt")));
}

TEST_F(HtmlPage, OtherDirectoriesWithoutAboutFileHaveNoHeadings) {
    tree.write("sub/in.txt", "x\n");
    // Headings belong to the root only, so the introduction is empty here.
    EXPECT_EQ(reply("/sub", 0, "text/html"), page("", link("00/sub/in.txt", "in.txt")));
}

TEST_F(HtmlPage, PageIsNeverCopiedFromThePlainCache) {
    Config->caching = 1;
    tree.write("in.txt", "x\n");
    // The cache names an item that the directory does not hold, so the word "bogus" in the reply
    // would betray a copy.
    tree.write(".cache", "0bogus\t0/bogus\tfar.example\t70\r\n");
    std::string got = reply("/", 0, "text/html");
    EXPECT_EQ(got.find("bogus"), std::string::npos) << got;
    EXPECT_NE(got.find(link("00/in.txt", "in.txt")), std::string::npos) << got;
}

}  // namespace
