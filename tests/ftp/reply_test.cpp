// The texts of the FTP dialogue: reply codes, continuation lines, server kinds from greetings
// and SYST replies, the PORT command and the components of a walk.
#include "ftp/ftp_reply.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "ftp/ftp_session.h"
#include "io/byte_source.h"

namespace {

// One expected result: a full reply line with its code, and the FTPKIND_ value it must give. The
// line is also printed on failure, since the kind is a bare int that would not show which row
// broke.
struct KindCase {
    const char* line;
    int kind;
};

// The rows also fix which match wins: "netware" beats "SunOS" when a greeting holds both, and
// version 4.105 has a kind of its own while 4.129 counts as ordinary UNIX. A greeting with no
// known name gives FTPKIND_NONE.
TEST(FtpKind, TheGreetingsLastLineNamesTheKind) {
    for (const KindCase& c : {
             KindCase{"220 sun FTP server (SunOS 4.1) ready.", FTPKIND_UNIX},
             KindCase{"220 Novell NetWare FTP Server 4.11 ready", FTPKIND_NOVELL},
             KindCase{"220 netware and SunOS", FTPKIND_NOVELL},
             KindCase{"220 ULTRIX ftp daemon", FTPKIND_UNIX},
             KindCase{"220 MultiNet FTP Server Process V4.0(15)", FTPKIND_VMS},
             KindCase{"220 example Windows NT FTP Server (Version 3.0).", FTPKIND_WINNT},
             KindCase{"220 Welcome to the Macintosh FTP daemon", FTPKIND_MACOS},
             KindCase{"220 a unix box", FTPKIND_UNIX},
             KindCase{"220 FTP server (Version 4.129 Mon Jan 1) ready.", FTPKIND_UNIX},
             KindCase{"220 DG/UX FTP server", FTPKIND_UNIX_PLAIN},
             KindCase{"220 FTP server (Version 4.105) ready.", FTPKIND_V4105},
             KindCase{"220 example OS/2 FTP server ready.", FTPKIND_OS2},
             KindCase{"220 (vsFTPd 3.0.3)", FTPKIND_NONE},
         })
        EXPECT_EQ(FTPkindFromBanner(c.line), c.kind) << c.line;
}

// "UNIX" alone gives FTPKIND_UNIX, but "Type: L8" after it turns that into the plain kind, even
// with SUNOS further on. Windows_NT is not recognised here, although a greeting with "Windows NT"
// is. A bare code or an empty line gives FTPKIND_NONE.
TEST(FtpKind, TheSystTextAfterItsCodeNamesTheKind) {
    for (const KindCase& c : {
             KindCase{"215 UNIX Type: L8", FTPKIND_UNIX_PLAIN},
             KindCase{"215 UNIX Type: L8 Version: SUNOS", FTPKIND_UNIX_PLAIN},
             KindCase{"215 UNIX", FTPKIND_UNIX},
             KindCase{"215 Plan 9", FTPKIND_UNIX},
             KindCase{"215 VMS V5.5", FTPKIND_VMS},
             KindCase{"215 MTS", FTPKIND_VMS},
             KindCase{"215 MACOS Peter's Server", FTPKIND_MACOS},
             KindCase{"215 MAC OS", FTPKIND_MACOS},
             KindCase{"215 AIX-PS/2", FTPKIND_UNIX_PLAIN},
             KindCase{"215 VM/CMS", FTPKIND_VM},
             KindCase{"215 Windows_NT", FTPKIND_NONE},
             KindCase{"215", FTPKIND_NONE},
             KindCase{"", FTPKIND_NONE},
         })
        EXPECT_EQ(FTPkindFromSyst(c.line), c.kind) << c.line;
}

TEST(FtpReply, CodesAndContinuationLines) {
    EXPECT_EQ(FTPreplyCode("230 Login successful."), 230);
    EXPECT_EQ(FTPreplyCode("  550 no"), 550);
    EXPECT_EQ(FTPreplyCode("garbage"), 0);
    // Twenty nines would overflow an int, so the value stops at 999999.
    EXPECT_EQ(FTPreplyCode("99999999999999999999"), 999999);
    EXPECT_TRUE(FTPisContinuation("230-Welcome"));
    EXPECT_TRUE(FTPisContinuation("  to this archive"));
    EXPECT_TRUE(FTPisContinuation(""));
    EXPECT_FALSE(FTPisContinuation("230 Login successful."));
    // Text without a code is no continuation by itself. Only the line that opened the reply tells
    // whether such text belongs to it, which is why FTPendsReply takes both lines.
    EXPECT_FALSE(FTPisContinuation("Please read the notice"));
    // A reply opened with "230-" ends only at its own code.
    EXPECT_FALSE(FTPendsReply("230-Welcome", "Please read the notice"));
    EXPECT_FALSE(FTPendsReply("230-Welcome", "220 other"));
    EXPECT_TRUE(FTPendsReply("230-Welcome", "230 Login successful."));
    EXPECT_TRUE(FTPendsReply("230-Welcome", "230"));
    // The opening line has no code to wait for, so the next line of plain text ends the reply.
    EXPECT_TRUE(FTPendsReply("  odd", "text"));
}

TEST(FtpReply, LinesAreReadWholeOrCutWithTheirRestDropped) {
    using namespace std::string_literals;
    // The s suffix gives the last literal its full length; as a plain C string it would stop at
    // the NUL inside "a\0b".
    BufferSource src("220-first\r\n" + std::string(600, 'x') + "\r\n220 a\0b\r\nlast"s);
    char buf[kFTPreplyMax];
    bool cut = false;
    // The result counts the line end too: nine characters, CR and LF make 11, though the buffer
    // holds only nine.
    EXPECT_EQ(FTPreadLine(src, buf, sizeof buf, &cut), 11);
    EXPECT_STREQ(buf, "220-first");
    EXPECT_FALSE(cut);
    // The 600 characters do not fit, so the buffer is filled up to its terminator and cut is set.
    // The rest must be consumed here, or the next read would return more x's instead of the 220
    // line.
    EXPECT_EQ(FTPreadLine(src, buf, sizeof buf, &cut), kFTPreplyMax - 1);
    EXPECT_TRUE(cut);
    EXPECT_EQ(std::string(buf), std::string(kFTPreplyMax - 1, 'x'));
    EXPECT_GT(FTPreadLine(src, buf, sizeof buf, &cut), 0);
    // The NUL became a space; left as it was, it would hide the "b" from everything that reads the
    // buffer as a C string.
    EXPECT_STREQ(buf, "220 a b");
    EXPECT_GT(FTPreadLine(src, buf, sizeof buf, &cut), 0);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(FTPreadLine(src, buf, sizeof buf, &cut), 0);
}

TEST(FtpReply, PortNamesTheAddressAndBothPortBytes) {
    struct sockaddr_in a = {};
    inet_pton(AF_INET, "10.1.2.3", &a.sin_addr);
    // 515 is 2 * 256 + 3, so the port is sent as "2,3", high byte first.
    a.sin_port = htons(515);
    EXPECT_EQ(FTPportCommand(a), "PORT 10,1,2,3,2,3");
}

TEST(FtpWalk, ComponentsAreQuotedOrGetQuestionMarks) {
    FtpWalk walk = FTPsplitWalk("/pub/a b/file");
    ASSERT_EQ(walk.dirs.size(), 2u);
    EXPECT_EQ(FTPwalkComponent(walk.dirs[0]), "pub");
    EXPECT_EQ(FTPwalkComponent(walk.dirs[1]), "\"a b\"");
    EXPECT_EQ(walk.last, "file");
    EXPECT_EQ(FTPsplitWalk("/pub/").last, "");
    // The wildcard rules out quoting, so the space becomes a question mark just as the non-ASCII
    // byte does.
    EXPECT_EQ(FTPwalkComponent("x*\xe9 y"), "x*?\?y");
    EXPECT_EQ(FTPwalkComponent(std::string(300, 'a')), std::string(kFTPcomponentMax, 'a'));
    // FTPwholePath also changes its argument: the replaced byte stays in whole, while the quotes
    // appear only in the result.
    std::string whole = "/caf\xe9/a b";
    EXPECT_EQ(FTPwholePath(whole), "\"/caf?/a b\"");
    EXPECT_EQ(whole, "/caf?/a b");
}

TEST(FtpWalk, LineEndsNeverReachACommand) {
    EXPECT_TRUE(FTPsafeArgument("/pub/a b"));
    // A line end inside an argument would finish the command early and send "DELE x" as a second
    // one.
    EXPECT_FALSE(FTPsafeArgument("/pub\r\nDELE x"));
    EXPECT_FALSE(FTPsafeArgument(std::string("a\0b", 3)));
    EXPECT_EQ(FTPmessageText("a\tb\rc\r\n"), "a b c");
}

}  // namespace
