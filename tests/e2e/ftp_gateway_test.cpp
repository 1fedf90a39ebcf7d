// The FTP gateway through the real binary, against real FTP servers on port 21 of loopback
// addresses: vsftpd with a small tree, and pyftpdlib peers that imitate other systems or
// misbehave. The peers need root (port 21, addresses 127.0.0.x); without it those tests
// are skipped.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "config/server_config.h"
#include "e2e_fixture.h"
#include "ftp/ftp_gateway.h"
#include "ftp/ftp_session.h"
#include "ftp_peers.h"
#include "io/client_deadline.h"
#include "io/globals.h"
#include "io/request_cmd.h"
#include "io/unique_fd.h"
#include "support/globals_guard.h"
#include "support/temp_dir.h"

namespace e2e {
namespace {

// Noon keeps the date at January 10 when a peer or the test works in a zone from twelve hours
// behind UTC to eleven ahead. The age matters too: Unix listings print the year in place of the
// time for old entries, which is why kTreeDate holds "2020" after two spaces and no clock time.
constexpr time_t kTreeTime = 1578657600;  // Fri Jan 10 12:00:00 2020 UTC
constexpr const char* kTreeDate = "Jan 10  2020";
constexpr const char* kSkip = "the FTP peers listen on port 21 of 127.0.0.x: run as root";

// The fixed seed gives the same bytes on each run, so a failing transfer can be repeated. The cast
// keeps the low eight bits of each 32-bit number, so line-end and high-bit bytes can occur, and a
// transfer that rewrote them would no longer match.
std::string random_bytes(size_t n) {
    std::mt19937 gen(16);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Sets both the access and the modification time; listings show the latter. The result of utime is
// not checked, so a path that could not be stamped shows up later as a wrong date in a menu line.
void stamp(const std::string& path) {
    struct utimbuf t = {kTreeTime, kTreeTime};
    utime(path.c_str(), &t);
}

// The lines of a reply, each with its CR LF.
std::vector<std::string> lines_of(const std::string& reply) {
    // Text after the last LF is dropped: "a\r\nb" gives the single element "a\r\n". Tests that
    // care about an unterminated tail compare the whole reply instead.
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t lf; (lf = reply.find('\n', start)) != std::string::npos; start = lf + 1)
        out.push_back(reply.substr(start, lf + 1 - start));
    return out;
}

// Compares whole lines, CR LF included. A plain substring search would also accept a menu line
// with extra text before it.
bool has_line(const std::string& reply, const std::string& line) {
    std::vector<std::string> lines = lines_of(reply);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Holds the site and the gateway server but does not start the server. A derived fixture or test
// first brings up its FTP peer, then calls serve(), then sends selectors with ask() and compares
// the answer with lines built by item().
class FtpGateway : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from this function only, so a fixture that extends SetUp has to test
    // IsSkipped() after calling it. The configuration is written here because the server is
    // started later, in serve().
    void SetUp() override {
        std::string taken = ftp_port_taken();
        if (!taken.empty()) GTEST_SKIP() << taken;
        if (!running_as_root()) GTEST_SKIP() << kSkip;
        site.configure("ViewExt: .txt 0 0 text/plain\n");
    }

    // A function of its own, returning void as ASSERT_TRUE requires. Anything put into site must
    // be there before this call.
    void serve() { ASSERT_TRUE(server.start(site)) << server.err(); }

    // Adds the CR LF that ends a Gopher request. Gopher+ requests pass their suffix in the same
    // string: "\t+" asks for the item with a header, "\t!" for information about it.
    std::string ask(const std::string& request) {
        return gopher_request(server.port(), request + "\r\n");
    }
    // A menu line of this server for a gateway selector.
    std::string item(char type, const std::string& title, const std::string& selector) {
        return std::string(1, type) + title + "\t" + selector + "\tlocalhost\t" +
               std::to_string(server.port()) + "\t+\r\n";
    }

    Site site;
    Server server;
};

// vsftpd with a small tree on 127.0.0.2.
class Vsftpd : public FtpGateway {
  protected:
    void SetUp() override {
        FtpGateway::SetUp();
        // The skip in the base SetUp ended only that call. Without this test the tree would be
        // built and vsftpd started on a port already known to be unusable.
        if (IsSkipped()) return;
        // 5 * 1024 * 1024 bytes divided by 1024 is the "5120k" that the menu test expects.
        binary = random_bytes(5 * 1024 * 1024);
        tree.write("README", std::string(2048, 'r'));
        tree.write("data.bin", binary);
        tree.write("a dir/inside.txt", "inside\n");
        tree.write("pub/notes.txt", "first line\nsecond line\n");
        // Four lines that collide with the "." terminator in different ways: a dot followed by
        // text, a lone dot, two dots, and a last line without a line end.
        tree.write("pub/dots.txt", ".profile\n.\n..\nno line end");
        // The name holds the single byte 0xE9, not a UTF-8 sequence, so it tests eight-bit names.
        // The tab and markup names below serve the menu field and HTML escaping checks.
        tree.write("caf\xe9.txt", "accent\n");
        tree.write("tab\tname.txt", "tab\n");
        tree.write("<b>x&y.txt", "html\n");
        // The targets are relative, so they resolve from the directory that holds the link and do
        // not depend on what the FTP server presents as its root.
        symlink("README", tree.at("readme.link").c_str());
        symlink("pub", tree.at("pub.link").c_str());
        make_world_readable(tree.path());
        // Stamping has to follow all the writes, since creating an entry in a directory renews
        // that directory's modification time. Stamping "pub/notes.txt" after "pub" is harmless,
        // because changing a file's times leaves its directory alone.
        for (const char* name :
             {"README", "data.bin", "a dir", "pub", "caf\xe9.txt", "tab\tname.txt", "<b>x&y.txt",
              "pub/notes.txt", "a dir/inside.txt"})
            stamp(tree.at(name));
        // vsftpd must be listening before any selector is sent, as the gateway connects to it
        // while answering the request.
        ASSERT_TRUE(vsftpd.start_vsftpd(kVsftpdAddress, tree.path())) << vsftpd.why();
        serve();
    }

    // Declared before vsftpd and so destroyed after it: the peer object goes first, then the tree
    // it serves.
    TempDir tree;
    FtpPeer vsftpd;
    std::string binary;
};

TEST_F(Vsftpd, TheRootBecomesAMenuWithSizesDatesAndSelectors) {
    std::string reply = ask("ftp:127.0.0.2@/");
    const std::string d = kTreeDate;
    // 2048 bytes are shown as "2k". README has no extension and still gets type 0, while data.bin
    // gets type 9.
    EXPECT_TRUE(has_line(reply, item('0', "README (2k) [" + d + "]", "ftp:127.0.0.2@/README")))
        << reply;
    // A directory has no size in its title, and its selector ends in a slash. The slash is what
    // lets a later request be treated as a directory without asking the FTP server.
    EXPECT_TRUE(has_line(reply, item('1', "a dir [" + d + "]", "ftp:127.0.0.2@/a dir/")));
    EXPECT_TRUE(
        has_line(reply, item('9', "data.bin (5120k) [" + d + "]", "ftp:127.0.0.2@/data.bin")));
    EXPECT_TRUE(has_line(reply, item('1', "pub [" + d + "]", "ftp:127.0.0.2@/pub/")));
    // The seven bytes of "accent\n" are less than a tenth of a kilobyte and appear as ".0k",
    // without a leading zero. The 0xE9 byte passes unchanged into both title and selector.
    EXPECT_TRUE(
        has_line(reply, item('0', "caf\xe9.txt (.0k) [" + d + "]", "ftp:127.0.0.2@/caf\xe9.txt")));
    // A link is typed by its target and leads to its own name.
    EXPECT_NE(reply.find("\tftp:127.0.0.2@/readme.link\tlocalhost\t"), std::string::npos);
    // The tabs on both sides of the pattern pin the whole selector field, so "pub.link/" would
    // fail: a link to a directory is listed without the trailing slash a real directory gets.
    EXPECT_NE(reply.find("\tftp:127.0.0.2@/pub.link\tlocalhost\t"), std::string::npos);
    EXPECT_EQ(reply.substr(reply.size() - 3), ".\r\n");
    // A TAB in a remote name never reaches a menu field.
    for (const std::string& line : lines_of(reply))
        if (line != ".\r\n") {
            // Four tabs separate title, selector, host, port and the plus sign. The tab in
            // "tab\tname.txt" would raise the count if it were copied into the title or the
            // selector.
            EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;
        }
    // In the title the tab of the remote name has become a space.
    EXPECT_NE(reply.find("tab name.txt (.0k)"), std::string::npos) << reply;
    // vsftpd answers SYST only after the login, and its kind lists with plain LIST.
    std::string commands = vsftpd.commands();
    // The two sequences show SYST sent twice: once before USER, and again after the login,
    // directly before the PORT that opens the way for the listing.
    EXPECT_NE(commands.find("SYST\nUSER anonymous\n"), std::string::npos) << commands;
    EXPECT_NE(commands.find("SYST\nPORT 127,0,0,1,"), std::string::npos) << commands;
    EXPECT_NE(commands.find("\nLIST\n"), std::string::npos) << commands;
    EXPECT_NE(site.log_text().find(" : retrieved ftp:127.0.0.2@/\n"), std::string::npos);
}

TEST_F(Vsftpd, ADirectoryWithASpaceIsEnteredQuotedThenAsItStands) {
    // The whole reply is compared, so this also shows that the listing yields one entry and no
    // line for the directory itself or its parent.
    std::string reply = ask("ftp:127.0.0.2@/a dir/");
    EXPECT_EQ(reply, item('0', "inside.txt (.0k) [" + std::string(kTreeDate) + "]",
                          "ftp:127.0.0.2@/a dir/inside.txt") +
                         ".\r\n");
    // The first CWD carries the quotes and does not succeed here, as vsftpd takes them as part of
    // the name; the second sends the path bare. Both must be in the log, in this order.
    EXPECT_NE(vsftpd.commands().find("CWD \"/a dir\"\nCWD /a dir\n"), std::string::npos)
        << vsftpd.commands();
}

TEST_F(Vsftpd, ABinaryFileArrivesByteForByte) {
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both five-megabyte strings
    // on a failure.
    EXPECT_TRUE(ask("ftp:127.0.0.2@/data.bin") == binary);
    std::string plus = ask("ftp:127.0.0.2@/data.bin\t+");
    // In Gopher+ "+-2" announces data that ends when the connection closes. Random bytes may
    // contain a line with a lone dot, so the dot terminator of "+-1" could not mark their end.
    EXPECT_EQ(plus.substr(0, 5), "+-2\r\n");
    EXPECT_TRUE(plus.substr(5) == binary);
    std::string commands = vsftpd.commands();
    EXPECT_NE(commands.find("TYPE I\nPORT 127,0,0,1,"), std::string::npos) << commands;
    EXPECT_NE(commands.find("RETR /data.bin\n"), std::string::npos) << commands;
}

TEST_F(Vsftpd, ATextFileIsFetchedInTextModeAndEndsWithTheTerminator) {
    // The file holds bare LF line ends and the client gets CR LF. The ViewExt line for .txt in the
    // fixture's configuration is what makes this a text item.
    EXPECT_EQ(ask("ftp:127.0.0.2@/pub/notes.txt"), "first line\r\nsecond line\r\n.\r\n");
    EXPECT_EQ(ask("ftp:127.0.0.2@/pub/notes.txt\t+"), "+-1\r\nfirst line\r\nsecond line\r\n.\r\n");
    EXPECT_NE(vsftpd.commands().find("TYPE A\n"), std::string::npos);
}

TEST_F(Vsftpd, ATextLineThatBeginsWithADotGetsOneMoreSoOnlyTheTerminatorIsADot) {
    // Traced line by line: ".profile" becomes "..profile", "." becomes "..", ".." becomes "...",
    // and "no line end" gains its CR LF. The lone dot after them is then unambiguous.
    EXPECT_EQ(ask("ftp:127.0.0.2@/pub/dots.txt"), "..profile\r\n..\r\n...\r\nno line end\r\n.\r\n");
}

TEST_F(Vsftpd, ANameWithAHighBitCharacterIsAskedForWithAQuestionMarkThenAsItIs) {
    // The first RETR has "?" in place of the 0xE9 byte and finds no such file; the second sends
    // the byte and succeeds. The peer's log cannot tell them apart, so the evidence is two equal
    // lines plus the right content.
    EXPECT_EQ(ask("ftp:127.0.0.2@/caf\xe9.txt"), "accent\r\n.\r\n");
    // (vsftpd's log shows the byte itself as "?" too.)
    EXPECT_NE(vsftpd.commands().find("RETR /caf?.txt\nRETR /caf?.txt\n"), std::string::npos)
        << vsftpd.commands();
}

TEST_F(Vsftpd, ALinkToAFileFetchesWhatItPointsTo) {
    // The link's name does not end in .txt, so its target arrives as plain bytes: exactly 2048
    // characters, with no line end or terminator added.
    EXPECT_EQ(ask("ftp:127.0.0.2@/readme.link"), std::string(2048, 'r'));
}

TEST_F(Vsftpd, ItemInformationOfARemoteFileComesFromTheListing) {
    std::string reply = ask("ftp:127.0.0.2@/README\t!");
    EXPECT_EQ(reply.substr(0, 5), "+-1\r\n") << reply;
    // The +INFO line must equal the menu line for the same file, so both views describe the item
    // alike.
    EXPECT_NE(reply.find("+INFO: " + item('0', "README (2k) [" + std::string(kTreeDate) + "]",
                                          "ftp:127.0.0.2@/README")),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find(" Mod-Date: " + std::string(kTreeDate) + "\r\n"), std::string::npos);
    EXPECT_NE(reply.find(" Admin: Test Admin <admin@localhost>\r\n"), std::string::npos);
    // A type 1 line here would mean that a directory from the same listing, such as "a dir" or
    // "pub", had slipped into the answer.
    EXPECT_EQ(reply.find("+INFO: 1"), std::string::npos) << "only the one entry";
    EXPECT_EQ(reply.substr(reply.size() - 3), ".\r\n");
    // An entry the listing lacks: nothing beyond the header and terminator.
    EXPECT_EQ(ask("ftp:127.0.0.2@/nothing\t!"), "+-1\r\n.\r\n");
}

TEST_F(Vsftpd, ItemInformationOfARemoteDirectoryNeedsNoConnection) {
    // The peer's command log is taken before the request and compared afterwards; equal logs mean
    // that no FTP command was sent for it.
    std::string before = vsftpd.commands();
    std::string reply = ask("ftp:127.0.0.2@/pub/\t!");
    EXPECT_EQ(reply.substr(0, 5), "+-1\r\n");
    // With no listing to consult, there is no date, and the selector itself serves as the title.
    EXPECT_NE(reply.find("+INFO: " + item('1', "ftp:127.0.0.2@/pub/", "ftp:127.0.0.2@/pub/")),
              std::string::npos)
        << reply;
    EXPECT_NE(reply.find(" application/gopher-menu"), std::string::npos) << reply;
    EXPECT_EQ(reply.substr(reply.size() - 3), ".\r\n");
    EXPECT_EQ(vsftpd.commands(), before);
}

TEST_F(Vsftpd, TheHtmlViewEscapesRemoteNames) {
    std::string reply = ask("ftp:127.0.0.2@/\t+text/html");
    // A view name after the plus sign selects the HTML form of the same listing. The file
    // "<b>x&y.txt" must appear escaped, and its raw "<b>x" must be absent, or a remote name could
    // add markup to the page.
    EXPECT_NE(reply.find("<DL COMPACT>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("&lt;b&gt;x&amp;y.txt"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("<b>x"), std::string::npos) << reply;
    EXPECT_NE(reply.find("ftp://127.0.0.2/README"), std::string::npos) << reply;
}

TEST_F(Vsftpd, ADirectoryThatCannotBeEnteredFallsBackToItsParentsAndEnds) {
    // Each refused CWD gives one error line, hence two for /missing/deeper and /missing. Entering
    // "/" then succeeds, but the root is not listed in place of the directory asked for: only the
    // terminator follows.
    std::string reply = ask("ftp:127.0.0.2@/missing/deeper/");
    EXPECT_EQ(reply,
              "3550 Failed to change directory.\t\terror.host\t1\r\n"
              "3550 Failed to change directory.\t\terror.host\t1\r\n.\r\n");
    EXPECT_NE(vsftpd.commands().find("CWD /missing/deeper\nCWD /missing\nCWD /\n"),
              std::string::npos)
        << vsftpd.commands();
}

TEST_F(Vsftpd, ARefusedRetrievalSendsTheReplyAsAnErrorLine) {
    // "3550" is the Gopher error type 3 followed by the FTP reply code 550, since the server's
    // reply line is used whole as the title. With Gopher+ the same line follows the header as a
    // +INFO entry.
    EXPECT_EQ(ask("ftp:127.0.0.2@/nothere"), "3550 Failed to open file.\t\terror.host\t1\r\n.\r\n");
    EXPECT_EQ(ask("ftp:127.0.0.2@/nothere\t+"),
              "+-1\r\n+INFO: 3550 Failed to open file.\t\terror.host\t1\r\n.\r\n");
}

// Failures that need no FTP server, only a port 21 where nothing listens.
class FtpGatewayWithoutPeers : public ::testing::Test {
  protected:
    // Root is not needed, as no peer is started; port 21 only has to be free so that a connection
    // is refused. Each test makes its own Site and Server.
    void SetUp() override {
        std::string taken = ftp_port_taken();
        if (!taken.empty()) GTEST_SKIP() << taken;
    }
};

TEST_F(FtpGatewayWithoutPeers, AnUnreachableHostGetsTheConnectErrorAndASelectorWithoutAtNothing) {
    Site site;
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    // The connect error stands alone, without a closing ".\r\n", in the plain and in the Gopher+
    // form.
    EXPECT_EQ(gopher_request(server.port(), "ftp:127.0.0.11@/\r\n"),
              "3failed to connect to 127.0.0.11 (Connection refused)\t\terror.host\t1\r\n");
    EXPECT_EQ(gopher_request(server.port(), "ftp:127.0.0.11@/\t+\r\n"),
              "+-1\r\n+INFO: 3failed to connect to 127.0.0.11 (Connection refused)\t\terror.host\t1"
              "\r\n");
    // Without "@" there is no split into host and path, and the client gets an empty reply, not a
    // connect error.
    EXPECT_EQ(gopher_request(server.port(), "ftp:127.0.0.11/pub/\r\n"), "");
    EXPECT_EQ(gopher_request(server.port(), "ftp:127.0.0.11\t!\r\n"), "");
    // An empty host reaches no server and gets nothing.
    EXPECT_EQ(gopher_request(server.port(), "ftp:@/pub/\r\n"), "");
}

TEST_F(FtpGatewayWithoutPeers, ItemInformationOfAPathWithoutSlashIsAnError) {
    Site site;
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    EXPECT_EQ(gopher_request(server.port(), "ftp:127.0.0.11@README\t!\r\n"),
              "--1\r\n1 Test Admin <admin@localhost>\r\n0README\r\n.\r\n");
}

TEST_F(FtpGatewayWithoutPeers, ALineEndInTheSelectorNeverReachesAnFtpCommand) {
    Site site;
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    // A request ends at CR LF, so the lone CR stays inside the selector. Copied into a CWD it
    // could end that command early and turn "DELE x" into a command of its own. The selector is
    // refused before a connection is tried.
    EXPECT_EQ(gopher_request(server.port(), "ftp:127.0.0.11@/pub\rDELE x/\r\n"),
              "0Invalid FTP selector\t\terror.host\t1\r\n.\r\n");
}

TEST_F(FtpGatewayWithoutPeers, AHostRefusedTheFtpRightIsTurnedAway) {
    Site site;
    // "!ftp" takes the FTP right from the default entry while leaving browse, read and search. The
    // BummerMsg text becomes the title of the refusal.
    site.configure("BummerMsg: No FTP for you\nAccess: default browse,read,search,!ftp\n");
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    EXPECT_EQ(gopher_request(server.port(), "ftp:127.0.0.11@/\r\n"),
              "0No FTP for you\t\terror.host\t1\r\n.\r\n");
    // The refusal is logged after the reply went out.
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find("Denied access for ftp:127.0.0.11@/") != std::string::npos;
    })) << site.log_text();
}

// ---- imitated servers ----

struct PersonaCase {
    // Selects the behaviour of the Python peer and also begins the test's name, so it may hold
    // only characters that googletest accepts there.
    const char* kind;
    // Each kind has a loopback address of its own, as an FTP peer has to listen on port 21. Cases
    // of the same kind share one.
    const char* address;
    const char* path;
    std::vector<std::string> lines;     // menu lines (the port is filled in) that must be there
    // Each string is looked for on its own, with "\n" between commands that must follow one
    // another directly. A leading "!" turns the check round: "!SYST" demands that SYST was not
    // sent.
    std::vector<std::string> commands;  // command sequences the peer must have read
    std::vector<std::string> absent;    // texts the reply must not hold
};

class Persona : public FtpGateway, public ::testing::WithParamInterface<PersonaCase> {};

// The server's port is known only at run time, so the cases write PORT in its place. Only the
// first occurrence is replaced, so a name in a case must not contain "PORT" ahead of the port
// field. Lines without it, such as those with port 1, pass unchanged.
std::string with_port(std::string line, int port) {
    size_t at = line.find("PORT");
    if (at != std::string::npos) line.replace(at, 4, std::to_string(port));
    return line;
}

TEST_P(Persona, ListingsBecomeTheMenusOfTheirKind) {
    const PersonaCase& c = GetParam();
    TempDir root;
    root.write("README.TXT", "vms readme\n");
    // The paths that the cases enter exist under the root: PUB, PUB/SUB DIR and pub. NOPE is not
    // made, in keeping with its case's 550 reply.
    root.mkdir("PUB/SUB DIR");
    root.mkdir("pub");
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python(c.kind, c.address, root.path())) << peer.why();
    serve();
    std::string reply = ask(std::string("ftp:") + c.address + "@" + c.path);
    for (const std::string& line : c.lines)
        EXPECT_TRUE(has_line(reply, with_port(line, server.port()))) << line << "\n" << reply;
    // Since "\t+\r\n" ends every entry line, listing it as absent states that the reply holds no
    // entries at all.
    for (const std::string& text : c.absent) EXPECT_EQ(reply.find(text), std::string::npos) << text;
    // QUIT goes out after the reply is complete, so the peer may log it a moment later. A
    // sequence marked "!" was never sent.
    for (const std::string& seq : c.commands) {
        if (seq[0] == '!') {
            // This can be checked at once: SYST would come before the listing, and the reply is
            // already complete by now.
            EXPECT_EQ(peer.commands().find(seq.substr(1)), std::string::npos) << peer.commands();
            continue;
        }
        EXPECT_TRUE(wait_until([&] { return peer.commands().find(seq) != std::string::npos; }))
            << seq << "\n"
            << peer.commands();
    }
    EXPECT_EQ(reply.substr(reply.size() - 3), ".\r\n") << reply;
}

// The VMS cases show a path walked with one CWD per component: "/PUB/SUB DIR/" gives CWD PUB, then
// SUB DIR quoted, then SUB DIR bare. The sunos case enters "/pub" in one step. Sunos and winnt are
// listed with LIST -LF, the other kinds with plain LIST.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Persona,
    testing::Values(
        PersonaCase{
            "vms",
            "127.0.0.3",
            "/",
            {"iWelcome to the example VAX archive.\t\terror.host\t1\r\n",
             "i  Please mind the time zone.\t\terror.host\t1\r\n",
             "1PUB [10-JAN-1995 12:00:00]\tftp:127.0.0.3@/PUB/\tlocalhost\tPORT\t+\r\n",
             "0README.TXT (1k) [10-JAN-1995 12:00:00]\tftp:127.0.0.3@/README.TXT\t"
             "localhost\tPORT\t+\r\n",
             "0VERYLONGFILENAME_FOR_THE_LISTING.TXT (4k) [11-JAN-1995 09:30:00]\t"
             "ftp:127.0.0.3@/VERYLONGFILENAME_FOR_THE_LISTING.TXT\tlocalhost\tPORT\t+\r\n"},
            {"USER anonymous\nPASS -dorivo@localhost\nPORT 127,0,0,1,", "\nLIST\n", "!SYST"},
            {"SECRET", "Directory DISK"}},
        PersonaCase{"vms",
                    "127.0.0.3",
                    "/PUB/",
                    {"9TOOLS.TAR_Z (40k) [12-FEB-1996 08:00:00]\tftp:127.0.0.3@/PUB/TOOLS.TAR_Z\t"
                     "localhost\tPORT\t+\r\n"},
                    {"CWD PUB\nPORT"},
                    {}},
        PersonaCase{
            "vms",
            "127.0.0.3",
            "/PUB/SUB DIR/",
            {"0NOTES.TXT (1k) [12-FEB-1996 08:00:00]\tftp:127.0.0.3@/PUB/SUB DIR/NOTES.TXT\t"
             "localhost\tPORT\t+\r\n"},
            {"CWD PUB\nCWD \"SUB DIR\"\nCWD SUB DIR\n"},
            {}},
        PersonaCase{"vms",
                    "127.0.0.3",
                    "/NOPE/",
                    {"3550 No such file or directory.\t\terror.host\t1\r\n"},
                    {"CWD NOPE\nQUIT"},
                    {"\t+\r\n"}},
        PersonaCase{"vms",
                    "127.0.0.3",
                    "/pub/",
                    {"3550 No listing here.\t\terror.host\t1\r\n"},
                    {"CWD pub\nPORT 127,0,0,1,", "\nLIST\nQUIT"},
                    {"\t+\r\n"}},
        PersonaCase{
            "netware",
            "127.0.0.4",
            "/",
            {"1login [Jan 16 18:53]\tftp:127.0.0.4@/login/\tlocalhost\tPORT\t+\r\n",
             "0readme.txt (1k) [Jan 16 18:53]\tftp:127.0.0.4@/readme.txt\tlocalhost\tPORT\t+"
             "\r\n"},
            {"\nLIST\n", "!SYST"},
            {}},
        PersonaCase{
            "os2",
            "127.0.0.5",
            "/",
            {"1SUBDIR [01-10-95   12:00]\tftp:127.0.0.5@/SUBDIR/\tlocalhost\tPORT\t+\r\n",
             "0README.TXT (1k) [01-10-95   12:00]\tftp:127.0.0.5@/README.TXT\tlocalhost\t"
             "PORT\t+\r\n",
             "9prog.exe (.6k) [01-12-95   08:30]\tftp:127.0.0.5@/prog.exe\tlocalhost\tPORT\t+"
             "\r\n"},
            {"\nLIST\n"},
            {}},
        PersonaCase{"macos",
                    "127.0.0.6",
                    "/",
                    {"9Read Me (3k) [Jan 10 12:00]\tftp:127.0.0.6@/Read Me\tlocalhost\tPORT\t+\r\n",
                     "1Stuff [Jan 10 12:00]\tftp:127.0.0.6@/Stuff/\tlocalhost\tPORT\t+\r\n"},
                    {"\nLIST\n"},
                    {}},
        PersonaCase{
            "winnt",
            "127.0.0.7",
            "/",
            {"iWelcome to the example Windows NT archive\t\terror.host\t1\r\n",
             "1pub [Feb 12 08:00]\tftp:127.0.0.7@/pub/\tlocalhost\tPORT\t+\r\n",
             "0readme.txt (1k) [Feb 12  1996]\tftp:127.0.0.7@/readme.txt\tlocalhost\tPORT\t+"
             "\r\n",
             "3said Unix but wasn't\t\terror.host\t1\r\n"},
            {"\nLIST -LF\n"},
            {"dos-style"}},
        PersonaCase{"sunos",
                    "127.0.0.8",
                    "/",
                    {"1pub [Jan 10 12:00]\tftp:127.0.0.8@/pub/\tlocalhost\tPORT\t+\r\n",
                     "0README (2k) [Jan 10 12:00]\tftp:127.0.0.8@/README\tlocalhost\tPORT\t+\r\n",
                     "9run (4k) [Jan 10  1995]\tftp:127.0.0.8@/run\tlocalhost\tPORT\t+\r\n",
                     "1docs [Jan 10 12:00]\tftp:127.0.0.8@/docs/\tlocalhost\tPORT\t+\r\n"},
                    {"\nLIST -LF\n", "!SYST"},
                    {}},
        PersonaCase{
            "sunos",
            "127.0.0.8",
            "/pub/",
            {"0README (2k) [Jan 10 12:00]\tftp:127.0.0.8@/pub/README\tlocalhost\tPORT\t+\r\n"},
            {"CWD /pub\nPORT"},
            {}},
        PersonaCase{"plain",
                    "127.0.0.10",
                    "/",
                    {"0README (2k) [Jan 10 12:00]\tftp:127.0.0.10@/README\tlocalhost\tPORT\t+\r\n"},
                    {"SYST\nUSER", "\nLIST\n"},
                    {}}),
    [](const testing::TestParamInfo<PersonaCase>& info) {
        // The index keeps names unique where a kind has several cases: the two sunos cases become
        // "sunos9" and "sunos10".
        return std::string(info.param.kind) + std::to_string(info.index);
    });

TEST_F(FtpGateway, AVmsFileIsRetrievedByItsNameAfterTheWalk) {
    TempDir root;
    root.write("PUB/README.TXT", "vms readme\n");
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("vms", "127.0.0.3", root.path())) << peer.why();
    serve();
    EXPECT_EQ(ask("ftp:127.0.0.3@/PUB/README.TXT"), "vms readme\r\n.\r\n");
    // The walk leaves the session inside PUB, so RETR names only README.TXT. The vsftpd test
    // above, by contrast, retrieves by the full path.
    EXPECT_NE(peer.commands().find("CWD PUB\nTYPE A\nPORT 127,0,0,1,"), std::string::npos)
        << peer.commands();
    EXPECT_NE(peer.commands().find("RETR README.TXT\n"), std::string::npos) << peer.commands();
    // A file request drops the welcome text; a Gopher+ listing carries it as information
    // lines after the header.
    EXPECT_EQ(ask("ftp:127.0.0.3@/PUB/README.TXT\t+"), "+-1\r\nvms readme\r\n.\r\n");
    // The check below uses rfind with position 0, which can match only at the start and so is a
    // prefix test. Its last piece, "+INFO: 1", is the first directory entry right after the
    // welcome lines.
    std::string listing = ask("ftp:127.0.0.3@/\t+");
    EXPECT_EQ(
        listing.rfind("+-1\r\n+INFO: iWelcome to the example VAX archive.\t\terror.host\t1\r\n"
                      "+INFO: i  Please mind the time zone.\t\terror.host\t1\r\n+INFO: 1",
                      0),
        0u)
        << listing;
}

// ---- misbehaving peers ----

struct RefusalCase {
    const char* kind;
    const char* address;
    std::string reply;
};

class Refusal : public FtpGateway, public ::testing::WithParamInterface<RefusalCase> {};

// The peers stop the login at different points, and the reply shows how much the client hears of
// it: nothing but the terminator for "nouser", one error line for each line of the 530 reply for
// "nopass".
TEST_P(Refusal, EndsTheReplyAsTheDialogueSays) {
    const RefusalCase& c = GetParam();
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python(c.kind, c.address, root.path())) << peer.why();
    serve();
    EXPECT_EQ(ask(std::string("ftp:") + c.address + "@/"), c.reply);
    // PORT prepares a data connection, so its absence shows that no listing was tried after the
    // failed login.
    EXPECT_EQ(peer.commands().find("PORT"), std::string::npos) << peer.commands();
}

INSTANTIATE_TEST_SUITE_P(Logins, Refusal,
                         testing::Values(RefusalCase{"nouser", "127.0.0.16", ".\r\n"},
                                         RefusalCase{"nopass", "127.0.0.17",
                                                     "3530-Login incorrect.\t\terror.host\t1\r\n"
                                                     "3530 Go away.\t\terror.host\t1\r\n.\r\n"}),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             // Each kind occurs once here, so the name needs no index.
                             return std::string(info.param.kind);
                         });

TEST_F(FtpGateway, GarbageRepliesEndTheMenuWithAnErrorLine) {
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("garbage", "127.0.0.13", root.path())) << peer.why();
    serve();
    std::string reply = ask("ftp:127.0.0.13@/");
    ASSERT_GE(reply.size(), 5u);
    EXPECT_EQ(reply[0], '3') << reply;
    EXPECT_NE(reply.find("not a reply at all"), std::string::npos) << reply;
    // The nineteen characters are the end of the error line, "\t\terror.host\t1\r\n", followed by
    // the terminator ".\r\n".
    EXPECT_EQ(reply.substr(reply.size() - 19), "\t\terror.host\t1\r\n.\r\n") << reply;
    // Two line ends mean one error line and one terminator; further garbage does not add lines.
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), 2) << reply;
}

TEST_F(FtpGateway, APeerThatResetsMidListingStillGetsTheTerminator) {
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("reset", "127.0.0.12", root.path())) << peer.why();
    serve();
    // How many entries arrive before the reset is a matter of timing. The loop therefore accepts
    // either, both or none of the two known entries and rejects anything else, such as a half-read
    // line.
    std::string reply = ask("ftp:127.0.0.12@/");
    EXPECT_EQ(reply.substr(reply.size() - 3), ".\r\n") << reply;
    for (const std::string& line : lines_of(reply))
        if (line != ".\r\n") {
            EXPECT_TRUE(line.rfind("9first (2k)", 0) == 0 || line.rfind("9second (2k)", 0) == 0)
                << reply;
        }
}

// A retrieval the FTP side cuts short ends after what arrived, without the terminator (and
// without a line end of its own), so that the client sees it is not whole; the log says why.
TEST_F(FtpGateway, ARetrievalCutShortEndsWithoutTheTerminator) {
    struct Case {
        const char* name;
        const char* why;  // the end of the log line
    };
    const Case cases[] = {
        {"cut.txt", "failed: 426 Connection closed; transfer aborted.\n"},
        {"cut.bin", "failed: 426 Connection closed; transfer aborted.\n"},
        {"lost.txt", "failed: the control connection ended\n"},
        {"reset.txt", "failed: the "},  // the data connection failed, or the control one ended
    };
    // The last line stops in the middle of a word. An added CR LF or a dot would make the reply
    // differ, so the comparison shows that nothing was appended to the partial data, for the text
    // names and for cut.bin alike.
    const std::string sent = "the first line\r\nthe second line is c";
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("short", "127.0.0.20", root.path())) << peer.why();
    serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For reset.txt the reply need only be a beginning of the sent text, and an empty reply
        // passes too. For the other names it must be the whole text.
        std::string reply = ask(std::string("ftp:127.0.0.20@/") + c.name);
        // A reset may drop data that had not been read yet.
        if (std::string(c.name) == "reset.txt")
            EXPECT_EQ(sent.rfind(reply, 0), 0u) << reply;
        else
            EXPECT_EQ(reply, sent);
        std::string logged =
            std::string("FTP transfer of /") + c.name + " from 127.0.0.20 " + c.why;
        EXPECT_TRUE(wait_until([&] { return site.log_text().find(logged) != std::string::npos; }))
            << site.log_text();
    }
}

TEST_F(FtpGateway, AListingWithoutEndIsCutAtTheMenuLimit) {
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("endless", "127.0.0.18", root.path())) << peer.why();
    serve();
    std::string reply = ask("ftp:127.0.0.18@/");
    // The entries up to the limit plus the terminator: 100000 + 1 line ends. The peer never ends
    // its listing, so without the limit the request would not finish by itself.
    EXPECT_EQ(std::count(reply.begin(), reply.end(), '\n'), kFTPlistItemsMax + 1);
    EXPECT_EQ(reply.substr(reply.size() - 3), ".\r\n");
    EXPECT_NE(site.log_text().find("FTP listing of 127.0.0.18 cut at 100000 entries"),
              std::string::npos);
}

TEST_F(FtpGateway, ADataConnectionFromAnotherAddressIsRefused) {
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("foreign", "127.0.0.14", root.path())) << peer.why();
    serve();
    std::string reply = ask("ftp:127.0.0.14@/");
    // Both entries arrive although a connection from another address came to the data port.
    // Refusing the stranger must not use up the wait for the real peer.
    EXPECT_EQ(reply, item('9', "first (2k) [Jan 10 12:00]", "ftp:127.0.0.14@/first") +
                         item('9', "second (2k) [Jan 10 12:00]", "ftp:127.0.0.14@/second") +
                         ".\r\n");
    EXPECT_NE(peer.commands().find("intruder refused"), std::string::npos) << peer.commands();
    EXPECT_NE(site.log_text().find("Refused an FTP data connection from 127.0.0.9"),
              std::string::npos)
        << site.log_text();
}

// What the gateway sent and how its process ended, when it ran in a child of the test.
struct GatewayRun {
    bool ended = false;  // false: it was still running after the limit, and was killed
    // The raw value from waitpid, to be read with WIFEXITED and WEXITSTATUS.
    int status = 0;
    std::string reply;
};

// The gateway for selector in a child process of the test with a request deadline of two
// seconds (the server's is an hour); prepare() runs in the child once Config is made, and
// false from it ends the child with status 4. The gateway returning ends it with status 3.
GatewayRun run_gateway(const char* selector, const std::function<bool()>& prepare, int limit_ms) {
    GatewayRun run;
    int sv[2];
    // The child's gateway writes to sv[0] as if it were the client's connection, and the test
    // reads the other end. If the pair cannot be made, the returned run has ended == false, which
    // the tests report as a failure.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return run;
    pid_t child = fork();
    if (child == 0) {
        close(sv[1]);
        // Config and Zehostname are globals of the gateway code. Setting them after the fork
        // changes only the child's copy and leaves the test process as it was.
        Config = GDCnew();
        Zehostname = "localhost";
        if (!prepare()) _exit(4);
        // Set after prepare(), so that the time spent there does not count against the two
        // seconds.
        set_client_deadline(2);
        RequestCmd cmd;
        GopherFTPgw(sv[0], selector, cmd);
        // _exit ends the child without exit handlers or flushing output buffers copied from the
        // test. Returning instead would let the child go on as a second copy of the test.
        _exit(3);
    }
    // The test must give up its own copy of the child's end, or reading sv[1] would not reach end
    // of file after the child is gone.
    close(sv[0]);
    // WNOHANG makes waitpid return 0 while the child runs, so the condition can be polled until
    // limit_ms. The reply is read only afterwards and waits in the socket buffer meanwhile, which
    // suits the short replies of these tests.
    run.ended = wait_until([&] { return waitpid(child, &run.status, WNOHANG) == child; }, limit_ms);
    if (!run.ended) {
        // SIGKILL cannot be caught, so the blocking waitpid that follows returns soon and leaves
        // no zombie behind.
        kill(child, SIGKILL);
        waitpid(child, &run.status, 0);
    }
    run.reply = read_all(sv[1]);
    close(sv[1]);
    return run;
}

// A server that stalls after its greeting holds the request only until its deadline, and
// the client still gets the terminator.
TEST_F(FtpGateway, AStalledServerEndsAtTheRequestDeadlineWithTheTerminator) {
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("stall", "127.0.0.15", root.path())) << peer.why();
    // The limit of 100 seconds is far above the deadline of two, so a slow machine does not fail
    // the test while a request without a deadline does.
    GatewayRun run = run_gateway(
        "127.0.0.15@/", [] { return true; }, 100000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.reply, ".\r\n");
    // The deadline ends the gateway's process.
    ASSERT_TRUE(WIFEXITED(run.status));
    // An exit status keeps only the low eight bits, so exit(-1) is seen as 255. The value also
    // rules out 3, the gateway returning, and 4, a failed prepare().
    EXPECT_EQ(WEXITSTATUS(run.status), 255);
}

// A text retrieval whose data stops coming ends at the request's deadline after what
// arrived: no line end and no terminator, so that the client sees it was cut short.
TEST_F(FtpGateway, ARetrievalThatStallsEndsAtTheDeadlineWithoutTheTerminator) {
    TempDir root;
    FtpPeer peer;
    ASSERT_TRUE(peer.start_python("short", "127.0.0.21", root.path())) << peer.why();
    TempDir etc;
    std::string conf = etc.write("menud.conf", "ViewExt: .txt 0 0 text/plain\n");
    GatewayRun run = run_gateway(
        "127.0.0.21@/stall.txt",
        [&] {
            // The child's Config comes fresh from GDCnew(), not from the site's configuration, so
            // the .txt rule has to be loaded for stall.txt to be fetched as text.
            GDCfromFile(*Config, conf.c_str());
            return true;
        },
        100000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.reply, "the first line\r\nthe second line is c");
}

// A host name whose lookup never ends holds the request only until its deadline. The name
// service is a resolver on a loopback address that takes queries and never answers, named
// by a resolv.conf that the gateway's child sees through a mount namespace of its own.
TEST_F(FtpGateway, AHostNameThatIsNeverLookedUpEndsAtTheRequestDeadline) {
    // The socket stays bound for the whole test and is never read. With nothing bound to the port,
    // the query would be rejected at once and the lookup would fail early instead of hanging.
    UniqueFd resolver(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    struct sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    inet_pton(AF_INET, "127.0.0.19", &at.sin_addr);
    ASSERT_EQ(bind(resolver.get(), reinterpret_cast<struct sockaddr*>(&at), sizeof at), 0);
    TempDir etc;
    // The longest wait the resolver allows: five tries of 30 seconds.
    std::string conf =
        etc.write("resolv.conf", "nameserver 127.0.0.19\noptions timeout:30 attempts:5\n");
    // The resolver may wait 5 * 30 = 150 seconds, longer than the limit of 100. A lookup not
    // bounded by the two-second deadline would therefore leave ended false.
    GatewayRun run = run_gateway(
        "never.invalid@/",
        [&] {
            // The order matters. The new namespace comes first, then its mounts are made private,
            // so that the bind over /etc/resolv.conf does not spread back to the rest of the
            // system. If a step fails, the child exits with 4.
            return unshare(CLONE_NEWNS) == 0 &&
                   mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
        },
        100000);
    ASSERT_TRUE(run.ended) << "the lookup held the request past its deadline";
    ASSERT_TRUE(WIFEXITED(run.status));
    // Here the gateway returns to its caller and the child ends with 3, unlike the stalled server
    // above, where the deadline ends the process itself.
    EXPECT_EQ(WEXITSTATUS(run.status), 3) << "the child could not make its mount namespace";
    // Only the terminator: a lookup that failed at once would have sent the connect error.
    EXPECT_EQ(run.reply, ".\r\n");
}

}  // namespace
}  // namespace e2e
