// Documents from the real server: text with its line conventions, binary files byte for
// byte, ranges, and compressed files sent as their decoder's output; through raw sockets
// and curl.
#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

// Only these two endings are mapped here. The item type 9 given to .bin is what the listing and
// the selectors of the binary test rely on.
constexpr const char* kExtensions =
    "ViewExt: .txt 0 0 text/plain\n"
    "ViewExt: .bin 9 9 application/octet-stream\n";

class Documents : public ::testing::Test {
  protected:
    // Writes the configuration and then starts the server on it, so a test calls this once, after
    // putting its files in place. Lines in extra come after the extension lines.
    void start(const std::string& extra = "") {
        site.configure(std::string(kExtensions) + extra);
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    std::string get(const std::string& request) const {
        return gopher_request(server.port(), request);
    }
    // What curl's gopher client receives for the URL path (its type character, then the
    // selector).
    std::string curl_get(const std::string& url_path) const {
        ProgramResult r =
            curl("gopher://127.0.0.1:" + std::to_string(server.port()) + "/" + url_path);
        EXPECT_EQ(r.exit_code(), 0) << r.err;
        return r.out;
    }
    Site site;
    Server server;
};

TEST_F(Documents, TextLinesEndWithCrLfALoneDotIsDoubledAndTheReplyEndsWithADot) {
    // The long line checks that a line of 3000 characters isn't broken in two or cut, whatever
    // buffer it is read through.
    std::string long_line(3000, 'x');
    struct Case {
        const char* name;
        std::string stored;
        std::string sent;
    } cases[] = {
        {"dots", "one\n.\ntwo\r\n..\nthree", "one\r\n..\r\ntwo\r\n..\r\nthree\r\n.\r\n"},
        {"long", long_line + "\nshort\n", long_line + "\r\nshort\r\n.\r\n"},
        {"blank", "\n\nend\n", "\r\n\r\nend\r\n.\r\n"},
    };
    for (const Case& c : cases) site.put(std::string("t/") + c.name, c.stored);
    start();
    bool with_curl = have_program("curl");
    // In "dots" the lone dot is doubled, the line already ending in CR LF gets no second CR, the
    // stored ".." goes out unchanged, and "three" gains the line end it lacks.
    for (const Case& c : cases) {
        std::string selector = std::string("0/t/") + c.name;
        EXPECT_EQ(get(selector + "\r\n"), c.sent) << c.name;
        // A Gopher+ reply starts with a length; -1 says that the length isn't given and a line
        // with a lone dot ends the data.
        EXPECT_EQ(get(selector + "\t+\r\n"), "+-1\r\n" + c.sent) << c.name;
        if (with_curl) {
            // The path becomes "00/t/dots": curl takes the first 0 as the item type and sends the
            // rest, "0/t/dots", as the selector.
            EXPECT_EQ(curl_get("0" + selector), c.sent) << c.name;
        }
    }
}

TEST_F(Documents, BinaryFilesArriveByteForByteAndGopherPlusGetsTheirSizeFirst) {
    std::string bytes;
    // As 31 is odd, 256 steps in a row give all 256 byte values, so NUL, CR and LF occur many
    // times in the data.
    for (int i = 0; i < 100000; i++) bytes += static_cast<char>(i * 31 % 256);
    bytes += "\r\n.\r\n";  // nothing in the data ends the reply early
    site.put("b/blob.bin", bytes);
    start();

    // The listing drops the .bin ending from the selector, and the requests below use that short
    // form. The log still names the stored file.
    EXPECT_EQ(get("1/b\r\n"), item_line("9blob.bin", "9/b/blob", server.port()) + ".\r\n");
    EXPECT_EQ(get("9/b/blob\r\n"), bytes);
    EXPECT_EQ(get("9/b/blob\t+\r\n"), "+" + std::to_string(bytes.size()) + "\r\n" + bytes);
    if (have_program("curl")) {
        EXPECT_EQ(curl_get("99/b/blob"), bytes);
    }
    EXPECT_NE(site.log_text().find(" : retrieved file /b/blob.bin\n"), std::string::npos);
}

TEST_F(Documents, ADirectoryAskedForAsADocumentGetsTheErrorReply) {
    site.put("guide/a.txt", "a\n");
    start();
    // The type character and the range prefix are taken off the selector first, so all four
    // requests give the same message.
    const std::string missing = "0'/guide' does not exist!!\t\terror.host\t1\r\n.\r\n";
    for (const char* request : {"9/guide\r\n", "I/guide\r\n", "0/guide\r\n", "R0-10-/guide\r\n"})
        EXPECT_EQ(get(request), missing) << request;
    EXPECT_EQ(get("9/guide\t+\r\n"),
              "--1\r\n1 Test Admin <admin@localhost>\r\n0'/guide' does not exist!!\r\n.\r\n");
}

TEST_F(Documents, ARangeSendsTheLinesFromItsStartThroughTheOneThatReachesItsEnd) {
    site.put("r.txt", "alpha\nbravo\ncharlie\ndelta\n");  // lines begin at 0, 6, 12, 20
    start();
    struct Case {
        const char* request;
        const char* reply;
    } cases[] = {
        {"R0-1-/r.txt\r\n", "alpha\r\n.\r\n"},
        {"R8-13-/r.txt\r\n", "avo\r\ncharlie\r\n.\r\n"},  // starts inside a line
        {"R20-0-/r.txt\r\n", "delta\r\n.\r\n"},           // no end: the rest of the file
        {"R6-12-/r.txt\t+\r\n", "+-1\r\nbravo\r\n.\r\n"},
        {"R100-200-/r.txt\r\n", ".\r\n"},
    };
    // For 8 - 13, byte 8 lies in "bravo" (6 to 11), so "avo" is sent, then all of "charlie", which
    // holds byte 13. For 6 - 12, "bravo" ends just where 12 begins, so "charlie" isn't sent. A
    // start past the end gives an empty document.
    for (const Case& c : cases) EXPECT_EQ(get(c.request), c.reply) << c.request;
    EXPECT_NE(site.log_text().find(" : retrieved range 8 - 13 of file /r.txt\n"),
              std::string::npos);
}

TEST_F(Documents, ACompressedFileIsListedWithoutItsEndingAndSentAsItsDecodersOutput) {
    std::string zcat = find_program("zcat");
    if (zcat.empty() || !have_program("gzip")) GTEST_SKIP() << "gzip and zcat are not installed";
    // The text goes to gzip on its standard input and the compressed bytes come back in gz.out.
    ProgramResult gz = run_program({"gzip", "-c"}, {}, "compressed text\n.\nend\n");
    ASSERT_EQ(gz.exit_code(), 0) << gz.err;
    site.put("z/notes.txt.gz", gz.out);
    start("Decoder: .gz " + zcat + "\n");

    EXPECT_EQ(get("1/z\r\n"), item_line("0notes.txt", "0/z/notes", server.port()) + ".\r\n");
    // The decoder's output gets the same treatment as a plain text file: CR LF line ends and a
    // doubled lone dot.
    const std::string text = "compressed text\r\n..\r\nend\r\n.\r\n";
    EXPECT_EQ(get("0/z/notes\r\n"), text);
    if (have_program("curl")) {
        EXPECT_EQ(curl_get("00/z/notes"), text);
    }
    EXPECT_NE(site.log_text().find(" : retrieved file /z/notes.txt.gz\n"), std::string::npos)
        << site.log_text();
}

}  // namespace
}  // namespace e2e
