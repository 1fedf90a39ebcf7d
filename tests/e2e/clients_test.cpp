// Real Gopher clients against the example site: curl fetches menus, text, binary files and
// ranges; lynx renders the menus and follows their links.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "example_site_server.h"

namespace e2e {
namespace {

// Runs real client programs against a freshly started example site and compares what they print
// with expectations worked out from the site's own source files and port. The curl tests check
// replies byte for byte: menus are put together with the site's menu_line, and documents are read
// from the source tree and passed through gopher_text when they travel as text. The lynx tests
// check the rendered dump instead, line by line and in order, and then feed links taken from one
// dump into the next run. Each test gets its own site, and a site that does not start ends the
// test before its body runs.
class Clients : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(site.start()) << site.server().err(); }
    ExampleSite site;
};

// A missing client is a failure here, not a skip. The fatal assertion returns from this helper
// only, so the calling test still carries on after it.
void require(const char* program) {
    ASSERT_TRUE(have_program(program))
        << program << " is not installed; scripts/deps installs it (Debian package " << program
        << ")";
}

// The lines of text, without their line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a line end still counts: "a\n\nb" gives "a", "" and "b", while "a\n"
        // gives just "a". Only the LF is removed, so a CR before it stays in the line.
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Where each wanted line appears in the text, in order; fails at the first one missing.
void expect_lines_in_order(const std::string& text, const std::vector<std::string>& wanted) {
    std::vector<std::string> lines = lines_of(text);
    // The search position never moves back, so a wanted line that stands before an earlier match
    // is reported as missing. Lines between two matches are passed over without complaint, but a
    // match needs the whole line, leading spaces included.
    size_t next = 0;
    for (const std::string& w : wanted) {
        while (next < lines.size() && lines[next] != w) next++;
        ASSERT_LT(next, lines.size()) << "missing (or out of order): [" << w << "]\n" << text;
        // Steps past the match, so that a line wanted twice has to appear twice.
        next++;
    }
}

TEST_F(Clients, CurlGetsTheExampleMenusLineForLine) {
    require("curl");
    struct Case {
        // The item type followed by the selector: in "11/guide" the first 1 is the type, which
        // curl drops, and "1/guide" is what it sends. The empty path asks for the root menu.
        std::string url_path;
        // The entries without the end line, which the loop below adds to each.
        std::string menu;
    } cases[] = {
        {"",
         site.menu_line("0Welcome to the menud example site", "0/welcome") +
             site.menu_line("1A guide to serving Gopher", "1/guide") +
             site.menu_line("1Papers", "1/papers") + site.menu_line("1Archive", "1/archive") +
             site.menu_line("1Programs", "1/programs") + site.menu_line("1Mail", "1/mail") +
             site.menu_line("1Members only (log in as guest, password gopher-guest)",
                            "validate 1/members", "?") +
             "1Another Gopher server (gopher.example.net)\t\tgopher.example.net\t70\r\n"
             "hA web page (http://www.example.org/)\tGET /\twww.example.org\t80\r\n"
             "7Search another server (gopher.example.net)\t/search\tgopher.example.net\t70\r\n" +
             site.menu_line("7Search the guide (full text)", "7/guide", "") +
             site.menu_line("7Search the guide and the papers at once", "mindex:/everywhere", "")},
        {"11/guide", site.menu_line("0publishing.txt", "0/guide/publishing") +
                         site.menu_line("1running", "1/guide/running") +
                         site.menu_line("0what-is-gopher.txt", "0/guide/what-is-gopher")},
        {"11/papers", site.menu_line("IA menu, drawn as a picture (PNG)", "I/papers/menu-icon") +
                          site.menu_line("0Menus that build themselves", "0/papers/menu-caches") +
                          site.menu_line("0menud in one page (text and PDF)", "0/papers/leaflet")},
        {"11/archive", site.menu_line("0history.txt", "0/archive/history")},
        {"11/programs",
         site.menu_line("0What a script is told (its environment)", "0/programs/environment") +
             site.menu_line("0Write a postcard (a form that a script answers)",
                            "0/programs/postcard", "?")},
        {"11/mail", site.menu_line("1Announcements (a mailbox of three messages)",
                                   "m/mail/announcements", "")},
    };
    for (const Case& c : cases) {
        ProgramResult r = curl(site.url(c.url_path));
        EXPECT_EQ(r.exit_code(), 0) << c.url_path << ": " << r.err;
        EXPECT_EQ(r.out, c.menu + ".\r\n") << c.url_path;
    }
}

TEST_F(Clients, CurlGetsTextInGopherTextFormAndBinaryFilesByteForByte) {
    require("curl");
    // The leaflet is fetched under two selectors: without an extension it yields the text file,
    // with ".pdf" the PDF.
    struct Case {
        const char* url_path;
        const char* file;
        bool text;  // sent with CR LF line ends and a closing "."; else unchanged
    } cases[] = {
        {"00/welcome", "welcome.txt", true},
        {"00/guide/running/starting", "guide/running/starting.txt", true},
        {"00/papers/leaflet", "papers/leaflet.txt", true},
        {"00/papers/menu-caches", "papers/menu-caches.txt", true},
        {"II/papers/menu-icon", "papers/menu-icon.png", false},
        {"99/papers/leaflet.pdf", "papers/leaflet.pdf", false},
    };
    for (const Case& c : cases) {
        std::string file = read_file(ExampleSite::source(c.file));
        // An empty source would let an empty reply pass as correct.
        ASSERT_FALSE(file.empty()) << c.file;
        std::string expected = c.text ? gopher_text(file) : file;
        ProgramResult r = curl(site.url(c.url_path));
        EXPECT_EQ(r.exit_code(), 0) << c.url_path << ": " << r.err;
        EXPECT_EQ(r.out.size(), expected.size()) << c.url_path;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, here whole PNG
        // or PDF files, on a mismatch. The size check above supplies the useful numbers.
        EXPECT_TRUE(r.out == expected) << c.url_path << " differs from " << c.file;
    }
}

TEST_F(Clients, CurlGetsTheMailboxAsAMenuOfRangesAndEachMessageByItsRange) {
    require("curl");
    std::string mbox = read_file(ExampleSite::source("mail/announcements"));
    // The messages begin at the "From " lines that carry a date; the body line "From the
    // point of view ..." does not begin one.
    std::vector<size_t> starts;
    for (size_t at : line_starts(mbox, "From ")) {
        if (mbox.compare(at, 8, "From the") != 0) starts.push_back(at);
    }
    // Counted before the end offset is added, so this is the number of messages; it also keeps the
    // index into the three titles below in bounds.
    ASSERT_EQ(starts.size(), 3u);
    // The end of the file closes the last message, so each message runs from one offset to the
    // next.
    starts.push_back(mbox.size());
    const char* titles[] = {"The example site is open", "<no subject>",
                            "Mailboxes need no configuration"};
    std::string menu;
    std::vector<std::string> ranges;
    for (size_t i = 0; i + 1 < starts.size(); i++) {
        // The second number is the start of the next message and is not part of the range. With
        // messages starting at 0 and 400, the first selector is "R0-400-/mail/announcements" and
        // stands for bytes 0 to 399.
        ranges.push_back("R" + std::to_string(starts[i]) + "-" + std::to_string(starts[i + 1]) +
                         "-/mail/announcements");
        menu += site.menu_line(std::string("0") + titles[i], ranges.back(), "");
    }
    ProgramResult listed = curl(site.url("1m/mail/announcements"));
    EXPECT_EQ(listed.exit_code(), 0) << listed.err;
    EXPECT_EQ(listed.out, menu + ".\r\n");

    for (size_t i = 0; i < ranges.size(); i++) {
        // The leading "0" is the item type that curl strips; the selector sent is the range
        // exactly as the menu gave it.
        ProgramResult r = curl(site.url("0" + ranges[i]));
        EXPECT_EQ(r.exit_code(), 0) << ranges[i] << ": " << r.err;
        EXPECT_EQ(r.out, gopher_text(mbox.substr(starts[i], starts[i + 1] - starts[i])))
            << ranges[i];
    }
}

TEST_F(Clients, LynxRendersTheExampleRootWithItsTitlesAndLinks) {
    require("lynx");
    ProgramResult r = run_program({"lynx", "-dump", site.url("")});
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    std::string self = "gopher://localhost:" + std::to_string(site.port());
    // In the references the first character after the host is the item type and the rest is the
    // selector, hence "/1validate 1/members". Port 70, the Gopher default, is left out of the
    // links, while port 80 is shown.
    expect_lines_in_order(r.out, {
                                     "(FILE) [1]Welcome to the menud example site",
                                     " (DIR) [2]A guide to serving Gopher",
                                     " (DIR) [3]Papers",
                                     " (DIR) [4]Archive",
                                     " (DIR) [5]Programs",
                                     " (DIR) [6]Mail",
                                     " (DIR) [7]Members only (log in as guest, password "
                                     "gopher-guest)",
                                     " (DIR) [8]Another Gopher server (gopher.example.net)",
                                     "(HTML) [9]A web page (http://www.example.org/)",
                                     "  (?)  [10]Search another server (gopher.example.net)",
                                     "References",
                                     "   1. " + self + "/00/welcome",
                                     "   2. " + self + "/11/guide",
                                     "   3. " + self + "/11/papers",
                                     "   4. " + self + "/11/archive",
                                     "   5. " + self + "/11/programs",
                                     "   6. " + self + "/11/mail",
                                     "   7. " + self + "/1validate 1/members",
                                     "   8. gopher://gopher.example.net/1",
                                     "   9. gopher://www.example.org:80/hGET /",
                                     "  10. gopher://gopher.example.net/7/search",
                                 });
}

// The link of a numbered reference in a lynx dump ("   N. URL").
std::string reference(const std::string& dump, int n) {
    // Three spaces fit the numbers 1 to 9; lynx right-aligns the list, so 10 has only two in
    // front. The mark must begin the line, which keeps rendered entries such as "(FILE) [1]..."
    // from matching.
    std::string mark = "   " + std::to_string(n) + ". ";
    for (const std::string& line : lines_of(dump)) {
        if (line.rfind(mark, 0) == 0) return line.substr(mark.size());
    }
    // Empty when the dump has no such reference.
    return "";
}

TEST_F(Clients, LynxFollowsTheRootsLinksToADocumentAndIntoADirectory) {
    require("lynx");
    ProgramResult root = run_program({"lynx", "-dump", site.url("")});
    ASSERT_EQ(root.exit_code(), 0) << root.err;

    // References are numbered in menu order, so 1 is the welcome text and, further down, 3 is
    // Papers.
    std::string welcome_link = reference(root.out, 1);
    ASSERT_FALSE(welcome_link.empty()) << root.out;
    ProgramResult doc = run_program({"lynx", "-dump", welcome_link});
    ASSERT_EQ(doc.exit_code(), 0) << welcome_link << ": " << doc.err;
    std::string welcome = read_file(ExampleSite::source("welcome.txt"));
    // lynx shows a text document as it came, the closing "." included.
    ASSERT_GE(doc.out.size(), welcome.size()) << doc.out;
    // Compared with the source file itself, not with gopher_text: the dump has plain LF line ends
    // although the server sends CR LF.
    EXPECT_EQ(doc.out.substr(0, welcome.size()), welcome) << doc.out;
    EXPECT_EQ(doc.out.compare(welcome.size(), 2, ".\n"), 0) << doc.out;

    std::string papers_link = reference(root.out, 3);
    ProgramResult papers = run_program({"lynx", "-dump", papers_link});
    ASSERT_EQ(papers.exit_code(), 0) << papers_link << ": " << papers.err;
    std::string self = "gopher://localhost:" + std::to_string(site.port());
    expect_lines_in_order(papers.out, {
                                          " (IMG) [1]A menu, drawn as a picture (PNG)",
                                          "(FILE) [2]Menus that build themselves",
                                          "(FILE) [3]menud in one page (text and PDF)",
                                          "References",
                                          "   1. " + self + "/II/papers/menu-icon",
                                          "   2. " + self + "/00/papers/menu-caches",
                                          "   3. " + self + "/00/papers/leaflet",
                                      });
}

}  // namespace
}  // namespace e2e
