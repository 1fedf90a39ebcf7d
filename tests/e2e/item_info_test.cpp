// Item information over loopback: raw "!" requests for the root, a document, a directory and
// an unknown item, and the root record read back by a Gopher+ reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

#include "e2e_fixture.h"
#include "io/byte_source.h"
#include "object/attr_block.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"

namespace e2e {
namespace {

// Each test starts its own server on a small site and compares the replies to raw "!" requests.
// The root record is checked byte by byte against values taken from the site's files, then parsed
// back into an item whose fields are checked. Records of documents and directories are compared
// with the same records cut out of the "$" listing of the parent directory, so both request forms
// must agree. Requests that find no item must give an error reply.
class ItemInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("welcome.txt", "Welcome to menud\n");
        site.put("docs/notes.txt", "line one\nline two\n");
        // The server runs with TZ set to UTC because ctime_utc formats the expected Mod-Date with
        // gmtime_r; in another zone the two texts would differ.
        ASSERT_TRUE(server.start(site, {}, false, {{"TZ", "UTC"}})) << server.err();
    }
    std::string ask(const std::string& request) const {
        return gopher_request(server.port(), request);
    }
    // Members are destroyed in reverse order, so the server goes before the site it serves.
    Site site;
    Server server;
};

// Time 0 gives "Thu Jan  1 00:00:00 1970 <19700101000000>": %e pads the day with a space. That is
// 41 characters, well within the buffer.
std::string ctime_utc(time_t when) {
    struct tm t;
    gmtime_r(&when, &t);
    char text[64];
    strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y <%Y%m%d%H%M%S>", &t);
    return text;
}

// The size of a menu cache as its view line gives it: kilobytes, rounded.
int cache_kbytes(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    // Adding 512 before the division rounds to the nearest kilobyte: 511 bytes give 0, 512 give 1
    // and 1536 give 2.
    return static_cast<int>((st.st_size + 512) / 1024);
}

// The record of one item in a Gopher+ listing: from its "+INFO: " line to the next one.
std::string record_in_listing(const std::string& listing, const std::string& info_line) {
    size_t start = listing.find(info_line);
    if (start == std::string::npos) return "";
    // The search starts one past the record's own "+INFO: ", which would otherwise be found again
    // and give an empty record.
    size_t end = listing.find("+INFO: ", start + 1);
    if (end == std::string::npos) end = listing.size() - 3;  // before the final ".\r\n"
    return listing.substr(start, end - start);
}

TEST_F(ItemInfo, TheRootRecordHoldsEveryLineWithTheSizesOfTheMenuCaches) {
    ask("\t$\r\n");  // writes /.cache and /.cache+
    int plain = cache_kbytes(site.data() + "/.cache");
    int plus = cache_kbytes(site.data() + "/.cache+");
    ASSERT_GE(plain, 0);
    ASSERT_GE(plus, 0);
    struct stat root;
    // The directory is examined only after the caches are written, since creating files in it
    // changes the modification time expected below.
    ASSERT_EQ(stat(site.data().c_str(), &root), 0);
    std::string port = std::to_string(server.port());
    // In the INFO line the leading 1 is the item type and "e2e test site" the title; the two tabs
    // in a row enclose the root's empty selector.
    EXPECT_EQ(ask("\t!\r\n"),
              "+-1\r\n"
              "+INFO: 1e2e test site\t\tlocalhost\t" +
                  port +
                  "\t+\r\n"
                  "+ADMIN:\r\n"
                  " Admin: Test Admin <admin@localhost>\r\n"
                  " Mod-Date: " +
                  ctime_utc(root.st_mtime) +
                  "\r\n"
                  " TTL: 180\r\n"
                  " Site: e2e test site\r\n"
                  " Org: e2e\r\n"
                  " Loc: here\r\n"
                  " Geog: nowhere\r\n"
                  " Version: menud Unix 2.1 pl1\r\n"
                  "+ABSTRACT:\r\n"
                  " the e2e site\r\n"
                  "+VERONICA:\r\n"
                  " treewalk: yes\r\n"
                  "+VIEWS:\r\n"
                  " application/gopher-menu En_US: <" +
                  std::to_string(plain) +
                  "k>\r\n"
                  " application/gopher+-menu En_US: <" +
                  std::to_string(plus) +
                  "k>\r\n"
                  " text/html: <0k>\r\n"
                  " Directory/recursive: <0k>\r\n"
                  " Directory+/recursive: <0k>\r\n"
                  ".\r\n");
}

TEST_F(ItemInfo, AGopherPlusReaderReadsTheRootRecordBack) {
    std::string reply = ask("/\t!\r\n");
    ASSERT_TRUE(reply.starts_with("+-1\r\n")) << reply;
    // Skips the five bytes of "+-1\r\n", so the reader starts at the "+INFO: " line.
    BufferSource src(reply.substr(5));
    GopherMenu menu;
    ASSERT_EQ(GDplusfromNet(menu, src), 1) << reply;
    const GopherItem& root = menu[0];
    EXPECT_EQ(root.type, '1');
    EXPECT_STREQ(root.title.c_str(), "e2e test site");
    EXPECT_STREQ(root.path.c_str(), "");
    EXPECT_STREQ(root.host.c_str(), "localhost");
    EXPECT_EQ(root.port, server.port());
    EXPECT_EQ(root.plus, 1);
    EXPECT_STREQ(GSgetAdmin(root), "Test Admin <admin@localhost>");
    // A null date must end the test here, because the next line builds a std::string from it.
    ASSERT_NE(GSgetModDate(root), nullptr);
    EXPECT_NE(std::string(GSgetModDate(root)).find(" <"), std::string::npos);
    EXPECT_EQ(root.ttl, 180);
    // The count is asserted first because views 0 and 4 are indexed below.
    ASSERT_EQ(GSgetNumViews(root), 5);
    EXPECT_STREQ(GSgetView(root, 0)->viewtype.c_str(), "application/gopher-menu");
    EXPECT_STREQ(GSgetView(root, 4)->viewtype.c_str(), "Directory+/recursive");
    const AttrBlock* abstract = GSfindBlock(root, "ABSTRACT");
    ASSERT_NE(abstract, nullptr);
    EXPECT_STREQ(BLgetLine(*abstract, 0), "the e2e site");
    const AttrBlock* veronica = GSfindBlock(root, "VERONICA");
    ASSERT_NE(veronica, nullptr);
    EXPECT_STREQ(BLgetLine(*veronica, 0), "treewalk: yes");
}

TEST_F(ItemInfo, ADocumentAndADirectoryGetTheirRecordsAsTheirMenuListsThem) {
    std::string port = std::to_string(server.port());
    std::string listing = ask("1/\t$\r\n");
    struct Case {
        const char* request;
        std::string info_line;
    } cases[] = {
        {"0/welcome.txt\t!\r\n",
         "+INFO: 0welcome.txt\t0/welcome.txt\tlocalhost\t" + port + "\t+\r\n"},
        {"1/docs\t!\r\n", "+INFO: 1docs\t1/docs\tlocalhost\t" + port + "\t+\r\n"},
        {"1/docs/\t!\r\n", "+INFO: 1docs\t1/docs\tlocalhost\t" + port + "\t+\r\n"},
        {"0/docs/notes.txt\t!\r\n",
         "+INFO: 0notes.txt\t0/docs/notes.txt\tlocalhost\t" + port + "\t+\r\n"},
    };
    std::string docs_listing = ask("1/docs\t$\r\n");
    for (const Case& c : cases) {
        std::string reply = ask(c.request);
        ASSERT_TRUE(reply.starts_with("+-1\r\n" + c.info_line)) << c.request << reply;
        EXPECT_NE(reply.find("\r\n+ADMIN:\r\n Admin: Test Admin <admin@localhost>\r\n Mod-Date: "),
                  std::string::npos)
            << reply;
        EXPECT_NE(reply.find("\r\n+VIEWS:\r\n"), std::string::npos) << reply;
        // A directory is listed by its parent, so "1/docs/" is looked up in the root listing; only
        // "0/docs/notes.txt" needs the listing of docs.
        const std::string& from =
            std::string(c.request).starts_with("0/docs/") ? docs_listing : listing;
        // A record absent from the listing comes back as "" and fails here, since the reply is
        // already known to hold its info line.
        EXPECT_EQ(reply, "+-1\r\n" + record_in_listing(from, c.info_line) + ".\r\n") << c.request;
    }
}

TEST_F(ItemInfo, AnUnknownItemGetsTheErrorReply) {
    // The final 0 opens the message line that each expectation completes. The first request names
    // a missing file in an existing directory, the second a file whose directory is missing too,
    // and their messages differ.
    const std::string head = "--1\r\n1 Test Admin <admin@localhost>\r\n0";
    EXPECT_EQ(ask("0/missing.txt\t!\r\n"),
              head + "Cannot find item information for that item\r\n.\r\n");
    EXPECT_EQ(ask("0/nodir/missing.txt\t!\r\n"),
              head + "- Cannot access directory '/nodir/'\r\n.\r\n");
}

}  // namespace
}  // namespace e2e
