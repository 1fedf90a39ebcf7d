// Menus of the real server: which entries show and how they are typed, views grouped into
// one item, block, side and link files, domain rules against the client's confirmed name,
// the order of a menu, Gopher+ listings with and without an attribute filter, the HTML page
// and the recursive walk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

// Fills directories of a scratch site, asks the running server for their menus and compares the
// replies, mostly byte for byte. The fixture sets the extension rules and starts the server before
// any file exists; a test then puts its files in place and sends its requests. The files have to
// be there before the first request for a directory, because a menu may be kept in a cache file
// and answered from there afterwards. Expected lines are built by one helper from type and title,
// selector and the server's port.
constexpr const char* kExtensions =
    "ViewExt: .txt 0 0 text/plain\n"
    "ViewExt: .pdf 9 9 application/pdf\n"
    "ViewExt: .html h h text/html\n"
    "BlockExt: .abstract ABSTRACT\n"
    "BlockExt: .ask ASK\n"
    "Ignore: .bak\n"
    "Ignore_Patt: ^core$\n";

class Menus : public ::testing::Test {
  protected:
    void SetUp() override {
        site.configure(kExtensions);
        ASSERT_TRUE(server.start(site)) << server.err();
        port = std::to_string(server.port());
    }
    std::string get(const std::string& request) const {
        return gopher_request(server.port(), request);
    }
    // The ending is what follows the port: "\t+" for a Gopher+ item, "\t?" for one with a form to
    // fill in, and nothing for items such as mail folders.
    std::string line(const std::string& type_title, const std::string& selector,
                     const std::string& ending = "\t+") const {
        return item_line(type_title, selector, server.port(), ending);
    }
    Site site;
    Server server;
    std::string port;
};

TEST_F(Menus, HiddenAndIgnoredNamesStayOutAndFilesAreTypedByTheirFirstBytes) {
    site.put("d/notes.txt", "notes\n");
    site.put("d/plain", "plain text\n");
    site.put("d/picture", "GIF89a\x01\x02");
    // The length is given because the bytes include zeros; without it the string would end after
    // ".snd".
    site.put("d/sound", std::string(".snd\0\0\0\x18", 8));
    site.put("d/uuenc", "begin 644 x\n");
    site.put("d/mbox", "From alice@example.org Mon Dec  1 10:00:00 2025\n\nHello\n");
    site.mkdir("d/sub");
    // None of these is shown.
    site.put("d/.hidden/inside.txt", "dot directory\n");
    // A side file describes a file of the same name and does not create an item when that file is
    // missing.
    site.put("d/.cap/absent", "Name=a side file of nothing\n");
    site.put("d/.cache.old", "0stale\tx\tlocalhost\t70\r\n");
    site.put("d/.links", "# only a comment\n");
    // This name is dropped by the anchored pattern ^core$, the next one by its extension.
    site.put("d/core", "core dump\n");
    site.put("d/draft.bak", "old draft\n");

    // Items are sorted by title. The title keeps the extension but the selector drops it:
    // notes.txt is fetched as 0/d/notes.
    EXPECT_EQ(get("1/d\r\n"), line("1mbox", "m/d/mbox", "") + line("0notes.txt", "0/d/notes") +
                                  line("Ipicture", "9/d/picture") + line("0plain", "0/d/plain") +
                                  line("ssound", "s/d/sound") + line("1sub", "1/d/sub") +
                                  line("6uuenc", "6/d/uuenc") + ".\r\n");
}

TEST_F(Menus, ViewsOfOneDocumentAreOneItemAndEachViewIsServedFromItsOwnFile) {
    std::string pdf = "%PDF-1.4\n";
    // Since 7 and 256 share no factor, the values run through all 256 bytes, including zeros and
    // line ends that a text transfer would alter.
    for (int i = 0; i < 3000; i++) pdf += static_cast<char>(i * 7 % 256);
    site.put("v/paper.txt", "The text version\n");
    site.put("v/paper.pdf", pdf);
    site.put("v/single.txt", "alone\n");

    std::string menu = get("1/v\r\n");
    std::string paper = line_titled(menu, "paper");
    // The later requests use whichever selector the server chose, because the order in which a
    // directory is read is not fixed.
    std::string sel = selector_of(paper);
    // The file read first decides the item's type and selector prefix.
    ASSERT_TRUE(sel == "0/v/paper" || sel == "9/v/paper") << menu;
    EXPECT_EQ(menu, paper + "\r\n" + line("0single.txt", "0/v/single") + ".\r\n");

    std::string views = listing_of(get("1/v\t$\r\n"), "paper");
    // The text has 17 bytes, which shows as .0k; the PDF has 9 + 3000 = 3009 bytes, which shows as
    // 3k.
    EXPECT_NE(views.find(" text/plain En_US: <.0k>\r\n"), std::string::npos) << views;
    EXPECT_NE(views.find(" application/pdf En_US: <3k>\r\n"), std::string::npos) << views;

    // The view named after the plus sign decides which file is sent, whatever type the selector
    // starts with. Text is closed by a period line, while the PDF is announced with its byte count
    // and sent unchanged.
    EXPECT_EQ(get(sel + "\t+text/plain\r\n"), "+-1\r\nThe text version\r\n.\r\n");
    EXPECT_EQ(get(sel + "\t+application/pdf En_US\r\n"),
              "+" + std::to_string(pdf.size()) + "\r\n" + pdf);
    // The log names the file that was really sent, not the shared selector.
    EXPECT_NE(site.log_text().find(" : retrieved file /v/paper.pdf\n"), std::string::npos);
}

TEST_F(Menus, BlockFilesJoinTheirDocumentAndABlockWithoutOneIsAnErrorLine) {
    site.put("b/paper.txt", "paper\n");
    // Files belong together when their names match up to the extension, so this becomes an
    // attribute of paper.txt and not an item.
    site.put("b/paper.abstract", "First line\nSecond line\n");
    site.put("b/form.txt", "form\n");
    // An ASK block changes how its document is listed: the line ends in "?" instead of "+".
    site.put("b/form.ask", "Ask: Your name?\n");
    // There is no document called orphan, so the menu shows this file as an item of type 3, the
    // Gopher error type.
    site.put("b/orphan.abstract", "nobody's\n");
    // Without a side file the title would be that of the file the directory lists first.
    site.put("b/.cap/paper.txt", "Name=Paper\n");
    site.put("b/.cap/form.txt", "Name=Form\n");

    EXPECT_EQ(get("1/b\r\n"), line("0Form", "0/b/form", "\t?") + line("0Paper", "0/b/paper") +
                                  line("3orphan.abstract", "0/b/orphan") + ".\r\n");
    // In the Gopher+ listing every line of a block is indented by one space.
    std::string listing = get("1/b\t$\r\n");
    EXPECT_NE(listing_of(listing, "Paper").find("+ABSTRACT:\r\n First line\r\n Second line\r\n"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing_of(listing, "Form").find("+ASK:\r\n Ask: Your name?\r\n"), std::string::npos)
        << listing;
}

TEST_F(Menus, SideFilesRetitleRetypeAndHideEntries) {
    site.put("s/notes.txt", "n\n");
    site.put("s/.cap/notes.txt", "# from the secretary\nName=Meeting notes\n");
    site.put("s/old.txt", "o\n");
    // A type of "-" takes the entry out of the menu although the file exists.
    site.put("s/.cap/old.txt", "Type=-\n");
    site.put("s/lookup", "l\n");
    // The new type shows up twice, as the item type and as the prefix of the selector, whereas a
    // Name changes the title only.
    site.put("s/.cap/lookup", "Type=7\n");

    EXPECT_EQ(get("1/s\r\n"),
              line("0Meeting notes", "0/s/notes") + line("7lookup", "7/s/lookup") + ".\r\n");
}

TEST_F(Menus, NumberedItemsComeFirstThenTitlesInByteOrderThenNegativeNumbers) {
    for (const char* name : {"b", "B", "a", "10", "y", "z", "minus1", "minus2"})
        site.put(std::string("o/") + name, "x\n");
    // Numbers are given in side files and, for z, in a link file, so both ways have to feed the
    // same sort.
    site.put("o/.cap/y", "Numb=1\n");
    site.put("o/.cap/minus1", "Numb=-1\n");
    site.put("o/.cap/minus2", "Numb=-2\n");
    site.put("o/.links", "Path=./z\nNumb=2\n");

    std::string want;
    // y and z lead with 1 and 2. The unnumbered names follow by byte value, digits before capitals
    // before small letters. The negative numbers close the menu in rising order, -2 before -1, so
    // that -1 is the very last item.
    for (const char* name : {"y", "z", "10", "B", "a", "b", "minus2", "minus1"})
        want += line(std::string("0") + name, std::string("0/o/") + name);
    EXPECT_EQ(get("1/o\r\n"), want + ".\r\n");
}

TEST_F(Menus, LinkFilesOverlayRemoveAndAddItems) {
    site.put("welcome.txt", "w\n");
    site.put("secret.txt", "s\n");
    site.mkdir("docs");
    site.mkdir("a/sub");
    // Blank lines separate the entries. The first one matches the existing docs directory and
    // renames and numbers it, the second removes secret.txt through its selector without the
    // extension, and the third matches nothing and is added. A "+" as host or port stands for this
    // server.
    site.put(".links",
             "Name=Documents\nNumb=1\nType=1\nPath=./docs\nHost=+\nPort=+\n\n"
             "Type=X\nPath=./secret\n\n"
             "# another server\n"
             "Name=Elsewhere\nType=1\nPath=/x\nHost=gopher.example.org\nPort=70\n");
    // The path is relative to the directory of the link file, so ./sub becomes /a/sub.
    site.put("a/.links", "Name=Below\nType=1\nPath=./sub\nHost=+\nPort=+\n");

    // The item on the other server keeps its path as written, with no type prefix and no Gopher+
    // mark.
    EXPECT_EQ(get("\r\n"), line("1Documents", "1/docs") +
                               "1Elsewhere\t/x\tgopher.example.org\t70\r\n" + line("1a", "1/a") +
                               line("0welcome.txt", "0/welcome") + ".\r\n");
    EXPECT_EQ(get("1/a\r\n"), line("1Below", "1/a/sub") + ".\r\n");
}

// Puts a backslash before the special characters of a basic regular expression, so that a dot in a
// host name matches only a dot: a.b becomes a\.b.
std::string basic_regex_quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr(".[]*^$\\", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

TEST_F(Menus, DomainRulesShowEntriesOnlyToTheClientNamesTheyAdmit) {
    const std::string name = confirmed_loopback_name();
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The last three characters in capitals, for instance OST for localhost, which tests the match
    // by ending and the disregard of case together. The name must have at least three characters.
    std::string ending = upper.substr(upper.size() - 3);

    std::string entries;
    // Adds one entry to the link file text. The rules have to end with a line end of their own, so
    // that the one added here leaves the blank line that separates entries.
    auto entry = [&](const std::string& title, const std::string& rules) {
        entries +=
            "Name=" + title + "\nType=0\nPath=/" + title + "\nHost=+\nPort=+\n" + rules + "\n";
    };
    entry("ending", "Domain=" + ending + "\n");  // a name ending, without regard to case
    // No real host name ends in .invalid, a reserved domain, so this rule cannot match the client.
    entry("elsewhere", "Domain=.invalid\n");
    // The "!" turns the rule round, hiding the entry from the client it names.
    entry("notus", "Domain=!" + name + "\n");
    entry("pattern", "Domain_pat=^" + basic_regex_quoted(name) + "$\n");
    // With Domaindef=no a matching Domain hides the entry, and a client that does not match sees
    // it, as the next entry shows.
    entry("denied", "Domaindef=no\nDomain=" + name + "\n");
    entry("allowed", "Domaindef=no\nDomain=.invalid\n");
    // One matching Domain line out of several is enough.
    entry("either", "Domain=.invalid\nDomain=" + name + "\n");
    site.put("dom/.links", entries);

    auto shown = [&](const std::string& title) {
        return "0" + title + "\t/" + title + "\tlocalhost\t" + port + "\r\n";
    };
    // Four of the seven entries remain, in title order.
    std::string want = shown("allowed") + shown("either") + shown("ending") + shown("pattern");
    EXPECT_EQ(get("1/dom\r\n"), want + ".\r\n");
    EXPECT_NE(site.log_text().find(" " + name + " : retrieved directory /dom\n"), std::string::npos)
        << "rules and log see one name: " << site.log_text();
    // A menu built for one client is not kept for the next.
    EXPECT_FALSE(file_exists(site.data() + "/dom/.cache"));
    EXPECT_EQ(get("1/dom\r\n"), want + ".\r\n");
}

TEST_F(Menus, GopherPlusMenusCarryEveryAttributeOrOnlyTheNamedOnes) {
    // 2047 letters and the line end make 2048 bytes, which is exactly the 2k expected in the VIEWS
    // block.
    std::string text = site.put("g/a.txt", std::string(2047, 'a') + "\n");
    site.put("g/.cap/a.txt", "Abstract=About a\n");

    // The INFO line comes with every reply, even when the request names other attributes only.
    std::string info = "+INFO: " + line("0a.txt", "0/g/a");
    std::string admin =
        "+ADMIN:\r\n Admin: Test Admin <admin@localhost>\r\n Mod-Date: " + mod_date_of(text) +
        "\r\n";
    std::string views = "+VIEWS:\r\n text/plain En_US: <2k>\r\n";
    std::string about = "+ABSTRACT:\r\n About a\r\n";
    // The last case asks for VIEWS before ADMIN and still gets ADMIN first, so the order of the
    // blocks does not follow the request.
    struct Case {
        const char* command;
        std::string reply;
    } cases[] = {
        {"$", "+-1\r\n" + info + admin + views + about + ".\r\n"},
        {"$+ABSTRACT", "+-1\r\n" + info + about + ".\r\n"},
        {"$+VIEWS+ADMIN", "+-1\r\n" + info + admin + views + ".\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(std::string("1/g\t") + c.command + "\r\n"), c.reply);
}

TEST_F(Menus, HtmlPageLinksEveryItemWithItsAbstractUnderTheDirectorysIntroduction) {
    // The introduction is copied into the page as it is, markup and bare line feed included, while
    // titles and abstracts are escaped.
    site.put("w/.about.html", "<P>About this place</P>\n");
    site.put("w/a.txt", "a\n");
    site.put("w/a.abstract", "Line one\nLine <two>\n");
    site.put("w/.cap/a.txt", "Name=Paper A\n");
    // The name contains characters that need one escape in the link and another in the text: "<"
    // becomes %3c in the address and &lt; in the title.
    site.put("w/x<y&z.txt", "odd name\n");
    site.put("w/page.html", "<p>hi</p>\n");

    std::string head =
        "<HTML>\r\n<HEAD>\r\n<LINK rev=made href=\"mailto:admin@localhost\">\r\n"
        "</HEAD>\r\n<BODY>\r\n";
    std::string url = "gopher://localhost:" + port + "/";
    // In a gopher address the item type comes before the selector, so type 0 and selector 0/w/a
    // give 00/w/a. "Paper A" comes before "page.html" because capitals sort first.
    std::string page = head + "<P>About this place</P>\n<DL COMPACT>\r\n" + "<DT><A HREF=\"" + url +
                       "00/w/a\">Paper A</A>\r\n" + "<DD>Line one\r\nLine &lt;two&gt;\r\n\r\n" +
                       "<DT><A HREF=\"" + url + "hh/w/page\">page.html</A>\r\n" + "<DT><A HREF=\"" +
                       url + "00/w/x%3cy%26z\">x&lt;y&amp;z.txt</A>\r\n" +
                       "</DL>\r\n</BODY>\r\n</HTML>\r\n.\r\n";
    // A web request without a version for an "h" selector, then a Gopher+ request for the
    // view, whose menu is read back from the ".cache+" the first one wrote.
    EXPECT_EQ(get("GET /h/w\r\n"), page);
    EXPECT_TRUE(file_exists(site.data() + "/w/.cache+"));
    EXPECT_EQ(get("1/w\t+text/html\r\n"), "+-1\r\n" + page);
    // The selector of the file works without a slash after its type letter too.
    EXPECT_EQ(get("hw/page\r\n"), "<p>hi</p>\r\n.\r\n");
}

TEST_F(Menus, TheRootPageCarriesTheSiteHeadingsForAWebClient) {
    site.put("welcome.txt", "w\n");
    if (!have_program("curl")) GTEST_SKIP() << "curl is not installed";
    // A browser's page links the items back through the web gateway of this server.
    ProgramResult r = curl("http://127.0.0.1:" + port + "/h/");
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    // Links on this page are relative to the web server and start with the selector, not with a
    // gopher address.
    EXPECT_NE(r.out.find("<BODY>\r\n<H1>e2e test site</H1>\r\n<H2>e2e</H2>\r\n<DL COMPACT>\r\n"
                         "<DT><A HREF=\"/0/welcome\">welcome.txt</A>\r\n</DL>\r\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Menus, ARecursiveWalkSendsEveryDirectoryOnceLastFoundFirst) {
    site.put("a/c/deep.txt", "d\n");
    site.mkdir("b");
    // The link makes the tree circular, so a walk that did not remember where it had been would
    // never end.
    ASSERT_EQ(symlink("..", (site.data() + "/b/up").c_str()), 0);  // back to the root

    // Directories found are taken from the end: after the root comes b, whose link leads back to
    // the root and is listed but not entered again, then a, and last a/c.
    std::string walk = "+-1\r\n" + line("1a", "1/a") + line("1b", "1/b") +  // the root
                       line("1up", "1/b/up") +                              // the last found
                       line("1c", "1/a/c") +                                // then the first
                       line("0deep.txt", "0/a/c/deep") + ".\r\n";
    EXPECT_EQ(get("1/\t+Directory/recursive\r\n"), walk);
    // The second walk is answered from the caches the first one wrote, and still goes on
    // below every directory: the subdirectories are read back from the cached lines.
    site.put("a/c/later.txt", "l\n");
    // later.txt is missing from the expected text on purpose, since its absence proves that the
    // cached menu was used.
    EXPECT_EQ(get("1/\t+Directory/recursive\r\n"), walk);
}

}  // namespace
}  // namespace e2e
