// What the example site shows, over raw Gopher and Gopher+ requests: the scripts, the form,
// the decoder, the views and blocks of its Gopher+ menus and the web form of its root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "example_site_server.h"

namespace e2e {
namespace {

// SetUp puts this pair into the server's own environment, so a reply that holds the value shows
// that a script inherited a variable it should not see.
constexpr const char* kSecretName = "MENUD_EXAMPLE_SECRET";
constexpr const char* kSecretValue = "not-for-clients-5d1c";

// Each test gets its own object, and with it a fresh copy of the tree and its own server, so menu
// caches written by one test never reach another.
class ExampleSiteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running against a server that is not
        // listening, and the message carries what the server wrote to standard error.
        ASSERT_TRUE(site.start({{kSecretName, kSecretValue}})) << site.server().err();
    }
    std::string ask(const std::string& request) const {
        return gopher_request(site.port(), request);
    }
    ExampleSite site;
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The attribute listing of the item with this title in a Gopher+ menu: from its "+INFO: "
// line up to the next one (or the menu's closing line).
std::string info_of(const std::string& menu, const std::string& type_and_title) {
    // The tab after the title makes the match exact at its end, so a title that merely begins
    // another one does not find it.
    size_t at = menu.find("+INFO: " + type_and_title + "\t");
    if (at == std::string::npos) return "";
    size_t next = menu.find("+INFO: ", at + 1);
    // The last item has no successor. Taking 3 bytes off the menu drops the closing ".\r\n" but
    // keeps the CR LF of the item's own last line, so a last item looks like any other.
    if (next == std::string::npos)
        next = ends_with(menu, "\r\n.\r\n") ? menu.size() - 3 : menu.size();
    return menu.substr(at, next - at);
}

// A block as a Gopher+ listing writes it: its name line, then each line of the text with a
// leading blank.
std::string block(const std::string& name, const std::string& text) {
    // For the name N and the text "a\nb\n" the result is "+N:\r\n a\r\n b\r\n". A final newline
    // adds no blank line, and an empty text leaves the name line alone.
    std::string out = "+" + name + ":\r\n";
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out += " " + text.substr(at, nl - at) + "\r\n";
        at = nl + 1;
    }
    return out;
}

TEST_F(ExampleSiteTest, TheEnvironmentScriptShowsTheRequestsVariablesAndNoneOfTheServers) {
    std::string reply = ask("0/programs/environment\r\n");
    std::string port = std::to_string(site.port());
    // PATH_INFO keeps the type character in front of the selector while SCRIPT_NAME is without it,
    // so the two expected values differ by the leading 0.
    for (const std::string& line : std::vector<std::string>{
             "  SERVER_SOFTWARE    menud/2.1pl1\r\n",
             "  SERVER_NAME        localhost\r\n",
             "  SERVER_PORT        " + port + "\r\n",
             "  SERVER_PROTOCOL    gopher/1.0\r\n",
             "  PATH_INFO          0/programs/environment\r\n",
             "  SCRIPT_NAME        /programs/environment\r\n",
             "  CONTENT_TYPE       text/plain\r\n",
             "  REMOTE_ADDR        127.0.0.1\r\n",
             "It was given no arguments. The selector exec:one two:/programs/environment\r\n",
         }) {
        EXPECT_TRUE(contains(reply, line)) << "missing [" << line << "] in\n" << reply;
    }
    EXPECT_TRUE(ends_with(reply, "\r\n.\r\n")) << reply;
    EXPECT_FALSE(contains(reply, kSecretValue)) << reply;
    EXPECT_FALSE(contains(reply, "PATH=")) << reply;

    // The words between "exec:" and the second colon are the arguments, split at the blank. The
    // closing line is expected directly after "two", which rules out a third argument.
    std::string with_args = ask("exec:one two:/programs/environment\r\n");
    EXPECT_TRUE(contains(with_args, "Its arguments, one a line:\r\n  one\r\n  two\r\n.\r\n"))
        << with_args;
    EXPECT_FALSE(contains(with_args, kSecretValue)) << with_args;
}

TEST_F(ExampleSiteTest, ThePostcardFormWantsAnswersAndItsScriptPrintsThemAsData) {
    // Without a data block the script's form has no answers, and the whole reply must be the one
    // error line and the closing dot.
    EXPECT_EQ(ask("0/programs/postcard\r\n"),
              "0 Missing input data to ASK form\t\terror.host\t1\r\n.\r\n");

    // The path leads out of the data directory to a file beside it, which lies in the temporary
    // directory and is in no menu.
    std::string marker = site.data("") + "../answer-was-run";
    // The two answers try command substitution in both spellings and a command after a semicolon,
    // all aimed at the same marker file.
    std::string name = "$(touch " + marker + ")";
    std::string place = "`touch " + marker + "`; touch " + marker;
    // The field 1 announces data after the request line, and +-1 says that it runs up to a line
    // with a single dot. Between them stands one line for each answer, in the order of the form:
    // name, place, weather.
    std::string reply =
        ask("0/programs/postcard\t+\t1\r\n+-1\r\n" + name + "\r\n" + place + "\r\nrainy\r\n.\r\n");
    EXPECT_EQ(reply.rfind("+-1\r\n", 0), 0u) << reply;
    EXPECT_TRUE(contains(reply, "\r\n  From: " + name + "\r\n")) << reply;
    EXPECT_TRUE(contains(reply, "\r\n  Writing from: " + place + "\r\n")) << reply;
    EXPECT_TRUE(contains(reply, "\r\n  Weather there: rainy\r\n")) << reply;
    // The echoed text alone would not prove this, since an answer could be printed and run as
    // well. A result other than 0 means that the marker cannot be found.
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "an answer was run as a command";
}

TEST_F(ExampleSiteTest, RobotsAndCapsAtTheDataRootAreServedButNotListed) {
    std::string menu = ask("\r\n");
    EXPECT_EQ(menu.find("robots"), std::string::npos) << menu;
    EXPECT_EQ(menu.find("caps"), std::string::npos) << menu;
    // Both spellings of the selector, with and without the type character, must give the same
    // text. The expected bytes come from the source tree, not from the copy being served.
    for (const char* name : {"robots.txt", "caps.txt"}) {
        std::string file = read_file(ExampleSite::source(name));
        ASSERT_FALSE(file.empty()) << name;
        EXPECT_EQ(ask(std::string(name) + "\r\n"), gopher_text(file)) << name;
        EXPECT_EQ(ask(std::string("0/") + name + "\r\n"), gopher_text(file)) << name;
    }
    EXPECT_EQ(read_file(ExampleSite::source("caps.txt")).rfind("CAPS\n", 0), 0u);
    EXPECT_NE(read_file(ExampleSite::source("robots.txt")).find("User-agent: *\n"),
              std::string::npos);
}

TEST_F(ExampleSiteTest, TheCompressedDocumentIsSentThroughItsDecoder) {
    // zcat unpacks the file independently of the server and gives the expected text. The two
    // assertions stop the test if that text is unusable, and the selector leaves out the .txt.gz
    // ending.
    ProgramResult plain = run_program({"zcat", ExampleSite::source("archive/history.txt.gz")});
    ASSERT_EQ(plain.exit_code(), 0) << plain.err;
    ASSERT_EQ(plain.out.rfind("Notes kept while", 0), 0u) << plain.out;
    EXPECT_EQ(ask("0/archive/history\r\n"), gopher_text(plain.out));
}

TEST_F(ExampleSiteTest, GopherPlusMenusCarryTheViewsAbstractsFormAndLinkedItems) {
    // A "$" after the tab asks for the attributes of every item in the directory, which info_of
    // then cuts into single items.
    std::string papers = ask("1/papers\t$\r\n");
    std::string leaflet = info_of(papers, "0menud in one page (text and PDF)");
    EXPECT_TRUE(contains(leaflet, "+VIEWS:\r\n text/plain En_US: <")) << papers;
    // The size is part of the expected text, so a larger PDF can fail this line. The text view
    // above is matched only up to its "<".
    EXPECT_TRUE(contains(leaflet, "\r\n application/pdf En_US: <1k>\r\n")) << papers;
    std::string paper = info_of(papers, "0Menus that build themselves");
    EXPECT_TRUE(contains(
        paper, block("ABSTRACT", read_file(ExampleSite::source("papers/menu-caches.abstract")))))
        << papers;

    std::string programs = ask("1/programs\t$\r\n");
    std::string postcard = info_of(programs, "0Write a postcard (a form that a script answers)");
    // An item with a form ends its +INFO line with "?" where others have "+".
    EXPECT_TRUE(contains(postcard, "\t?\r\n")) << programs;
    EXPECT_TRUE(
        contains(postcard, block("ASK", read_file(ExampleSite::source("programs/postcard.ask")))))
        << programs;

    std::string root = ask("\t$\r\n");
    EXPECT_TRUE(
        contains(info_of(root, "1Another Gopher server (gopher.example.net)"),
                 block("ABSTRACT", "A menu on a different server, added by the link file .links.")))
        << root;
    EXPECT_TRUE(contains(info_of(root, "hA web page (http://www.example.org/)"),
                         block("URL", "http://www.example.org/")))
        << root;
}

TEST_F(ExampleSiteTest, ItemInformationDescribesTheExampleServerAndEachItemAsItsMenuDoes) {
    std::string root = ask("\t!\r\n");
    // An empty selector with "!" asks about the root itself. The match at position 0 fixes the
    // reply's header and the complete first line.
    EXPECT_EQ(root.rfind("+-1\r\n+INFO: 1menud example server\t\tlocalhost\t" +
                             std::to_string(site.port()) + "\t+\r\n",
                         0),
              0u)
        << root;
    for (const char* part : {" Site: menud example server\r\n", " Org: Example Organisation\r\n",
                             "+ABSTRACT:\r\n This is the example data tree of menud.\r\n Replace "
                             "this text with a few lines about your own server.\r\n"}) {
        EXPECT_TRUE(contains(root, part)) << "missing [" << part << "] in\n" << root;
    }

    std::string papers = ask("1/papers\t$\r\n");
    std::string programs = ask("1/programs\t$\r\n");
    struct Case {
        const char* selector;
        std::string listing;  // the item's part of its directory's Gopher+ menu
    } cases[] = {
        {"0/papers/leaflet", info_of(papers, "0menud in one page (text and PDF)")},
        {"0/papers/menu-caches", info_of(papers, "0Menus that build themselves")},
        {"0/programs/postcard",
         info_of(programs, "0Write a postcard (a form that a script answers)")},
    };
    for (const Case& c : cases) {
        // info_of gives an empty string for a title it does not find, so a renamed item is
        // reported here and not as a puzzling mismatch below.
        ASSERT_FALSE(c.listing.empty()) << c.selector;
        // info_of leaves out the menu's closing line, so the single-item reply is its listing with
        // the header put before it and the final dot added again.
        EXPECT_EQ(ask(std::string(c.selector) + "\t!\r\n"), "+-1\r\n" + c.listing + ".\r\n")
            << c.selector;
    }
}

TEST_F(ExampleSiteTest, EachViewOfTheLeafletComesFromItsOwnFile) {
    std::string pdf = read_file(ExampleSite::source("papers/leaflet.pdf"));
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    // A binary view announces its exact length, so 700 bytes would begin with "+700\r\n", and no
    // closing dot follows. Comparing inside EXPECT_TRUE keeps the PDF's bytes out of a failure
    // message.
    EXPECT_TRUE(ask("0/papers/leaflet\t+application/pdf\r\n") ==
                "+" + std::to_string(pdf.size()) + "\r\n" + pdf)
        << "the PDF view is not the PDF file";
    EXPECT_EQ(ask("0/papers/leaflet\t+text/plain\r\n"),
              "+-1\r\n" + gopher_text(read_file(ExampleSite::source("papers/leaflet.txt"))));
}

TEST_F(ExampleSiteTest, TheWebFormOfTheRootBeginsWithTheAboutPage) {
    std::string page = ask("h/\r\n");
    std::string head =
        "<HTML>\r\n<HEAD>\r\n<LINK rev=made href=\"mailto:gopher@localhost\">\r\n</HEAD>\r\n"
        "<BODY>\r\n" +
        read_file(ExampleSite::source(".about.html"));
    // The about page is expected byte for byte, with its own line ends, between the server's
    // opening lines and the rest of the page.
    EXPECT_EQ(page.substr(0, head.size()), head) << page;
    // In these links the first character of the path is the item type and the rest is the
    // selector, so /00/welcome means type 0 and selector 0/welcome.
    std::string self = "gopher://localhost:" + std::to_string(site.port());
    for (const std::string& link : std::vector<std::string>{
             "<DT><A HREF=\"" + self + "/00/welcome\">Welcome to the menud example site</A>\r\n",
             "<DT><A HREF=\"" + self + "/hh/guide\">A guide to serving Gopher</A>\r\n",
             "<DT><A HREF=\"http://www.example.org/\">A web page (http://www.example.org/)</A>\r\n",
         }) {
        EXPECT_TRUE(contains(page, link)) << "missing [" << link << "] in\n" << page;
    }
    EXPECT_TRUE(ends_with(page, "</BODY>\r\n</HTML>\r\n.\r\n")) << page;
}

TEST_F(ExampleSiteTest, TheMembersDirectoryOpensWithTheGuestLoginTheReadmeNames) {
    std::string root = ask("\t$\r\n");
    std::string members = info_of(root, "1Members only (log in as guest, password gopher-guest)");
    EXPECT_TRUE(contains(members, "\tvalidate 1/members\tlocalhost\t")) << root;
    EXPECT_TRUE(contains(members, "+ASK:\r\n Note: The item /members is protected\r\n")) << root;
    EXPECT_FALSE(contains(ask("1/\r\n"), "1etc\t")) << "the password file's directory is listed";
    // The same file is asked for again at the end of the test, so this refusal shows that the
    // login makes the difference.
    EXPECT_TRUE(contains(ask("0/members/minutes.txt\r\n"), "Sorry, no access to this item"));

    std::string menu = ask("validate 1/members\t+\t1\r\n+-1\r\nguest\r\ngopher-guest\r\n.\r\n");
    size_t at = menu.find("\t*guest ");
    // Without this stop, at + 1 would wrap round to 0 and the start of the menu would be taken for
    // the prefix.
    ASSERT_NE(at, std::string::npos) << menu;
    // The slice begins after the tab and takes 72 characters: the 7 of "*guest " and the 65 that
    // follow. Another user name would need another count.
    std::string prefix = menu.substr(at + 1, 8 + 64);
    EXPECT_EQ(ask(prefix + "0/members/minutes.txt\r\n"),
              gopher_text(read_file(ExampleSite::source("members/minutes.txt"))));
}

TEST_F(ExampleSiteTest, TheGuideIsSearchedAloneAndWithThePapersThroughTheMindexFile) {
    std::string root = ask("\r\n");
    EXPECT_TRUE(contains(root, "7Search the guide (full text)\t7/guide\tlocalhost\t" +
                                   std::to_string(site.port()) + "\r\n"))
        << root;
    EXPECT_TRUE(contains(root, "7Search the guide and the papers at once\tmindex:/everywhere\t"))
        << root;
    // The search words follow the tab after the selector. The match at position 0 requires the
    // very first line to be a hit from the guide.
    std::string guide = ask("7/guide\tGopher+\r\n");
    EXPECT_EQ(guide.rfind("0/guide/", 0), 0u) << guide;
    EXPECT_TRUE(ends_with(guide, "\r\n.\r\n")) << guide;
    std::string both = ask("mindex:/everywhere\tcache\r\n");
    // The leading CR LF means that this hit starts a line and is not the first one in the reply.
    EXPECT_TRUE(contains(both, "\r\n0/papers/menu-caches.txt:")) << both;
    EXPECT_TRUE(contains(both, "0/guide/")) << both;
    // Two indexes are searched, but their hits must form one reply with a single closing line.
    EXPECT_EQ(count_of(both, "\r\n.\r\n"), 1u) << both;
}

}  // namespace
}  // namespace e2e
