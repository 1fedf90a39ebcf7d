// Mail folders over the real server: a mailbox and a multipart file as menus of byte ranges
// that fetch exactly each message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

// Stores mail and multipart files in a scratch site and follows the server's menus into them. A
// directory menu leads to the folder through a selector starting with "m", the folder's menu gives
// one byte-range selector per message or part, and fetching those must return just that piece. The
// three messages below are joined into one mailbox, so their exact text is also the expected
// reply.
const std::string kFirst =
    "From alice@example.org Mon Dec  1 10:00:00 2025\n"
    "Subject: Lunch on Friday\n"
    "\n"
    "Shall we?\n"
    "From the kitchen: soup.\n";  // a "From " line that is no message separator
// Without a Subject line the menu has to fall back to the title "<no subject>".
const std::string kSecond =
    "From bob@example.org Tue Dec  2 11:30:00 2025\n"
    "\n"
    "No subject here.\n";
const std::string kThird =
    "From carol@example.org Wed Dec  3 09:15:00 2025\n"
    "Subject: Minutes\n"
    "\n"
    "All agreed.\n";

// The selectors of the menu lines of a reply, in order.
std::vector<std::string> selectors(const std::string& menu) {
    std::vector<std::string> out;
    // Only menu items contain tabs, so the closing period line is left out.
    for (const std::string& line : reply_lines(menu))
        if (line.find('\t') != std::string::npos) out.push_back(selector_of(line));
    return out;
}

TEST(MailFolder, EachMessageOfAMailboxIsFetchedExactlyByItsRange) {
    Site site;
    site.put("mail/inbox", kFirst + kSecond + kThird);
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();

    std::string dir = gopher_request(server.port(), "1/mail\r\n");
    ASSERT_NE(dir.find("1inbox\tm/mail/inbox\t"), std::string::npos) << dir;

    std::string menu = gopher_request(server.port(), "m/mail/inbox\r\n");
    // On a shorter reply the subtraction below would wrap around and substr would throw, so the
    // test stops here.
    ASSERT_GE(menu.size(), 3u);
    EXPECT_EQ(menu.substr(menu.size() - 3), ".\r\n");
    // The menu opens with the first message, whose range starts at byte 0 of the file.
    EXPECT_EQ(menu.find("0Lunch on Friday\tR0-"), 0u) << menu;
    EXPECT_NE(menu.find("0<no subject>\tR"), std::string::npos) << menu;
    EXPECT_NE(menu.find("0Minutes\tR"), std::string::npos) << menu;

    std::vector<std::string> ranges = selectors(menu);
    // Three ranges show that "From the kitchen" did not split the first message, and the loop
    // below needs exactly that many.
    ASSERT_EQ(ranges.size(), 3u) << menu;
    const std::string messages[] = {kFirst, kSecond, kThird};
    for (int i = 0; i < 3; i++) {
        // Comparing the whole reply catches a range that is off by even one byte at either end.
        EXPECT_EQ(gopher_request(server.port(), ranges[i] + "\r\n"), as_text(messages[i]))
            << ranges[i];
    }
    EXPECT_NE(site.log_text().find(" : retrieved maildir /mail/inbox\n"), std::string::npos)
        << site.log_text();
}

TEST(MailFolder, AFileOfSeparatedPartsIsAMenuOfItsParts) {
    // A pattern sees each line without its line end, so "$" anchors at the line's end.
    const struct {
        const char* pattern;
        const char* eol;
    } cases[] = {
        {"^----- part -----", "\n"},
        {"^----- part -----$", "\n"},
        {"^----- part -----$", "\r\n"},
    };
    // The separator is part of the configuration, so each case gets its own site and server.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + (c.eol[0] == '\r' ? " CR LF" : " LF"));
        Site site;
        site.configure(std::string("FILESEP: ") + c.pattern + "\n");
        std::string sep = std::string("----- part -----") + c.eol;
        // The file begins with a separator, and the line after each one becomes the title of that
        // part.
        site.put("parts.txt", sep + "One" + c.eol + "first part" + c.eol + sep + "Two" + c.eol +
                                  "second part" + c.eol);
        Server server;
        ASSERT_TRUE(server.start(site)) << server.err();

        std::string root = gopher_request(server.port(), "\r\n");
        ASSERT_NE(root.find("1parts.txt\tm/parts.txt\t"), std::string::npos) << root;
        std::string menu = gopher_request(server.port(), "m/parts.txt\r\n");
        // The first item is "One", so nothing is listed for the empty stretch before the first
        // separator.
        EXPECT_EQ(menu.find("0One\tR"), 0u) << menu;
        std::vector<std::string> ranges = selectors(menu);
        ASSERT_EQ(ranges.size(), 2u) << menu;
        std::string second = gopher_request(server.port(), ranges[1] + "\r\n");
        EXPECT_NE(second.find("second part\r\n"), std::string::npos) << second;
        // The text of the first part must be absent, which shows that the range starts after it.
        EXPECT_EQ(second.find("first part"), std::string::npos) << second;
    }
}

}  // namespace
}  // namespace e2e
