// The listing parsers: listing lines of every server kind and the menu items they become.
#include "ftp/ftp_listing.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "config/server_config.h"
#include "ftp/ftp_gateway.h"
#include "ftp/ftp_session.h"
#include "object/gopher_item.h"
#include "object/wire_text.h"
#include "support/globals_guard.h"

namespace {

constexpr const char* kHost = "ftp.example.org";

// The parsers take part of their input from globals: Config for types and administrator, GFTPplus
// for the Gopher+ extras, Gsockfd for error lines and vmsprevline for a VMS name still waiting for
// its details. SetUp() gives them known values, so that no test depends on what ran before it.
class Listing : public ::testing::Test {
  protected:
    void SetUp() override {
        EXPECT_EQ(GDCtokens(*Config, "Admin", "Ann Admin"), 1);
        EXPECT_EQ(GDCtokens(*Config, "AdminEmail", "ann@me.example"), 1);
        // This mapping is what gives index.html the type 'h' in the line table, and IsBinaryType()
        // below depends on it too.
        EXPECT_EQ(GDCtokens(*Config, "ViewExt", ".html h h text/html"), 1);
        GFTPplus = 0;
        // Error lines for the client go to this descriptor. No open file has the number -1, so a
        // garbage line in the table reaches nobody; the one test that reads the errors puts a
        // socket here.
        Gsockfd = -1;
        // A name left waiting by an earlier test would otherwise be joined to the first VMS detail
        // line of this one.
        vmsprevline.clear();
    }
    void TearDown() override {
        GFTPplus = 0;
        Gsockfd = -1;
    }

    // The item of one line in the directory /pub (or -1 as type when there is none).
    static std::pair<int, GopherItem> parse(int kind, const char* line, const char* dir = "/pub") {
        // Session and item are new for each call, so what one line leaves for the next can only
        // travel through the globals, as a waiting VMS name does.
        FtpSession ftp;
        ftp.kind = kind;
        GopherItem item;
        item.host.set(kHost);
        // The path is input and output: it goes in as the directory and comes back as the entry's
        // whole selector. "/pub" with an entry README becomes "ftp:ftp.example.org@/pub/README".
        item.path.set(dir);
        int r = GopherList(ftp, line, item);
        return {r, item};
    }

    // As a member it is built before SetUp() and destroyed after TearDown(), so the changes both
    // make to the globals fall within its lifetime.
    GlobalsGuard guard_{true};
};

struct LineCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    int kind;
    const char* line;
    int type;  // -1: no item
    // Title and selector are not compared when type is -1; such rows leave them empty.
    const char* title;
    const char* selector;
};

class ListingLines : public Listing, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ListingLines, BecomeTheirMenuItem) {
    const LineCase& c = GetParam();
    auto [type, item] = parse(c.kind, c.line);
    // A wrong type ends the test here, since title and selector mean nothing if an item was
    // expected and none came, or the reverse.
    ASSERT_EQ(type, c.type) << c.line;
    if (c.type == -1) return;
    EXPECT_EQ(item.type, c.type);
    EXPECT_STREQ(item.title.c_str(), c.title);
    EXPECT_STREQ(item.path.c_str(), c.selector);
}

// Directories show a date but no size, and their selector ends in a slash. A link takes its type
// from its target, which under FTPKIND_UNIX first loses one closing slash: "pub/doc/" becomes
// "pub/doc" and gives '9', while "pub/doc//" keeps a slash and gives '1'. With a lower-case month
// neither size nor date is found, yet the item remains, titled "y () []". The VMS size column is
// shown as it stands, so 12 gives "12k".
INSTANTIATE_TEST_SUITE_P(
    Kinds, ListingLines,
    testing::Values(
        LineCase{"UnixFile", FTPKIND_UNIX, "-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 README", '0',
                 "README (2k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/README"},
        LineCase{"UnixFileWithAYear", FTPKIND_UNIX, "-rw-r--r-- 1 ftp ftp 2048 Jan 10  1995 README",
                 '0', "README (2k) [Jan 10  1995]", "ftp:ftp.example.org@/pub/README"},
        LineCase{"UnixDirectory", FTPKIND_UNIX, "drwxr-xr-x 2 ftp ftp 512 Jan 10 12:00 pub/", '1',
                 "pub [Jan 10 12:00]", "ftp:ftp.example.org@/pub/pub/"},
        LineCase{"LinkWhoseTargetLostItsSlash", FTPKIND_UNIX,
                 "lrwxrwxrwx 1 ftp ftp 8 Jan 10 12:00 docs -> pub/doc/", '9',
                 "docs (.0k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/docs"},
        LineCase{"LinkToADirectory", FTPKIND_UNIX,
                 "lrwxrwxrwx 1 ftp ftp 8 Jan 10 12:00 docs@ -> pub/doc//", '1',
                 "docs [Jan 10 12:00]", "ftp:ftp.example.org@/pub/docs/"},
        LineCase{"LinkToATextFileTakesTheTargetsType", FTPKIND_UNIX_PLAIN,
                 "lrwxrwxrwx 1 0 0 9 Jan 10 12:00 notes -> README.1ST", '0',
                 "notes (.0k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/notes"},
        LineCase{"LinkWithoutTarget", FTPKIND_UNIX, "lrwxrwxrwx 1 ftp ftp 8 Jan 10 12:00 docs ->",
                 -1, "", ""},
        LineCase{"NoGroupColumn", FTPKIND_UNIX, "-rw-r--r-- 1 ftp 2048 Jan 10 12:00 x", '9',
                 "x (2k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/x"},
        LineCase{"Total", FTPKIND_UNIX, "total 24", -1, "", ""},
        LineCase{"TotalOf", FTPKIND_VMS, "Total of 3 files, 12/36 blocks.", -1, "", ""},
        LineCase{"Dot", FTPKIND_UNIX, "drwxr-xr-x 2 ftp ftp 512 Jan 10 12:00 .", -1, "", ""},
        LineCase{"DotDot", FTPKIND_UNIX, "drwxr-xr-x 2 ftp ftp 512 Jan 10 12:00 ..", -1, "", ""},
        LineCase{"TextByItsName", FTPKIND_UNIX, "-rw-r--r-- 1 ftp ftp 500 Jan 10 12:00 README.1ST",
                 '0', "README.1ST (.4k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/README.1ST"},
        LineCase{"BinaryByItsName", FTPKIND_UNIX,
                 "-rw-r--r-- 1 ftp ftp 2047 Jan 10 12:00 archive.tar.Z", '9',
                 "archive.tar.Z (1k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/archive.tar.Z"},
        LineCase{"TypeFromTheExtensionTable", FTPKIND_UNIX,
                 "-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 index.html", 'h',
                 "index.html (2k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/index.html"},
        LineCase{"ExecutableMarkerGoes", FTPKIND_UNIX,
                 "-rwxr-xr-x 1 ftp ftp 4096 Jan 10 12:00 run*", '9', "run (4k) [Jan 10 12:00]",
                 "ftp:ftp.example.org@/pub/run"},
        LineCase{"UnparsableSizeStillGivesAnItem", FTPKIND_UNIX,
                 "-rw-r--r-- 1 ftp ftp 2048 jan 10 12:00 y", '9', "y () []",
                 "ftp:ftp.example.org@/pub/y"},
        LineCase{"NotUnix", FTPKIND_UNIX, "garbage line", -1, "", ""},
        LineCase{"NetWareDirectory", FTPKIND_NOVELL, "d [R----F--] owner 512 Jan 16 18:53 login",
                 '1', "login [Jan 16 18:53]", "ftp:ftp.example.org@/pub/login/"},
        LineCase{"NetWareFile", FTPKIND_NOVELL, "- [R----F--] owner 1234 Jan 16 18:53 notes.txt",
                 '0', "notes.txt (1k) [Jan 16 18:53]", "ftp:ftp.example.org@/pub/notes.txt"},
        LineCase{"MacintoshFile", FTPKIND_MACOS,
                 "-rw-r--r--      0     3072     3072 Jan 10 12:00 Read Me", '9',
                 "Read Me (3k) [Jan 10 12:00]", "ftp:ftp.example.org@/pub/Read Me"},
        LineCase{"MacintoshFolder", FTPKIND_MACOS,
                 "drwxrwxrwx               folder        0 Jan 10 12:00 Stuff", '1',
                 "Stuff [Jan 10 12:00]", "ftp:ftp.example.org@/pub/Stuff/"},
        LineCase{"VmsFile", FTPKIND_VMS,
                 "README.TXT;3   12  10-JAN-1995 12:00:00  [SYSTEM]  (RWED,RWED,RE,RE)", '0',
                 "README.TXT (12k) [10-JAN-1995 12:00:00]", "ftp:ftp.example.org@/pub/README.TXT"},
        LineCase{"VmsDirectory", FTPKIND_VMS,
                 "PUB.DIR;1   1  10-JAN-1995 12:00:00  [SYSTEM]  (RWE,RWE,RE,RE)", '1',
                 "PUB [10-JAN-1995 12:00:00]", "ftp:ftp.example.org@/pub/PUB/"},
        LineCase{"VmsCompressed", FTPKIND_VMS, "FILE.TAR_z;1   40  10-JAN-1995 12:00:00  [SYSTEM]",
                 '9', "FILE.TAR_Z (40k) [10-JAN-1995 12:00:00]",
                 "ftp:ftp.example.org@/pub/FILE.TAR_Z"},
        LineCase{"VmsNoPrivilege", FTPKIND_VMS,
                 "SECRET.DAT;1  %RMS-E-PRV, insufficient privilege or file protection violation",
                 -1, "", ""},
        LineCase{"VmsGarbage", FTPKIND_VMS, "Directory DISK$USER:[ANONYMOUS]", -1, "", ""},
        LineCase{"Os2File", FTPKIND_OS2, "     1234      A  01-10-95   12:00  README.TXT", '0',
                 "README.TXT (1k) [01-10-95   12:00]", "ftp:ftp.example.org@/pub/README.TXT"},
        LineCase{"Os2FileWithoutAttribute", FTPKIND_OS2, "      700  01-10-95   12:00  prog.exe",
                 '9', "prog.exe (.6k) [01-10-95   12:00]", "ftp:ftp.example.org@/pub/prog.exe"},
        LineCase{"Os2Directory", FTPKIND_OS2, "        0  DIR  01-10-95   12:00  README", '1',
                 "README [01-10-95   12:00]", "ftp:ftp.example.org@/pub/README/"},
        LineCase{"Os2Garbage", FTPKIND_OS2, "     12  XYZ  01-10-95   12:00  x", -1, "", ""},
        LineCase{"UnknownKindIsReadAsUnix", FTPKIND_NONE,
                 "-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 README", '0', "README (2k) [Jan 10 12:00]",
                 "ftp:ftp.example.org@/pub/README"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(Listing, TheTopDirectoryGivesSelectorsWithOneSlash) {
    // With an empty directory the slash before the name must still appear, and only once:
    // "@/pub/", not "@//pub/" or "@pub/".
    auto [type, item] = parse(FTPKIND_UNIX, "drwxr-xr-x 2 ftp ftp 512 Jan 10 12:00 pub", "");
    EXPECT_EQ(type, '1');
    EXPECT_STREQ(item.path.c_str(), "ftp:ftp.example.org@/pub/");
}

TEST_F(Listing, AVmsNameAloneOnItsLineTakesTheDetailsOfTheNext) {
    // The first call gives no item but stores the name in vmsprevline; the next call joins it to
    // the size and date it reads, then clears it so that it cannot be used twice.
    EXPECT_EQ(parse(FTPKIND_VMS, "VERYLONGNAME.TXT;1").first, -1);
    EXPECT_EQ(vmsprevline, "VERYLONGNAME.TXT;1");
    auto [type, item] =
        parse(FTPKIND_VMS, "                  12  10-JAN-1995 12:00:00  [SYSTEM]  (RWED,RWED,RE,)");
    EXPECT_EQ(type, '0');
    EXPECT_STREQ(item.title.c_str(), "VERYLONGNAME.TXT (12k) [10-JAN-1995 12:00:00]");
    EXPECT_TRUE(vmsprevline.empty());
    // Without a waiting name a detail line gives nothing.
    EXPECT_EQ(parse(FTPKIND_VMS, "    12  10-JAN-1995 12:00:00  [SYSTEM]").first, -1);
    // A waiting name keeps 63 characters.
    parse(FTPKIND_VMS, std::string(100, 'A').c_str());
    // The limit holds for the stored name only: of 100 letters the first 63 stay. SetUp() clears
    // this leftover before the next test.
    EXPECT_EQ(vmsprevline, std::string(63, 'A'));
}

TEST_F(Listing, GopherPlusItemsCarryAdministratorDateAndViews) {
    // Set before parsing, because the administrator, date and view are attached while the item is
    // being built.
    GFTPplus = 1;
    auto [type, item] = parse(FTPKIND_UNIX, "-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 README");
    ASSERT_EQ(type, '0');
    EXPECT_STREQ(GSgetAdmin(item), "Ann Admin <ann@me.example>");
    EXPECT_STREQ(GSgetModDate(item), "Jan 10 12:00");
    // The view must exist before the lines below dereference view 0.
    ASSERT_EQ(GSgetNumViews(item), 1);
    EXPECT_STREQ(GSgetView(item, 0)->viewtype.c_str(), "Text/plain");
    EXPECT_STREQ(GSgetView(item, 0)->size.c_str(), "2k");
}

// Tabs separate the fields of a menu line and CR LF ends it, so either character in a remote file
// name or link target would shift the fields or cut the line short.
TEST_F(Listing, RemoteNamesNeverBreakAMenuLine) {
    for (const char* line : {"-rw-r--r-- 1 ftp ftp 2048 Jan 10 12:00 a\tb\rc",
                             "drwxr-xr-x 2 ftp ftp 512 Jan 10 12:00 x\ty\r\tz",
                             "lrwxrwxrwx 1 ftp ftp 8 Jan 10 12:00 l\tk -> t\rg"}) {
        auto [type, item] = parse(FTPKIND_UNIX, line);
        ASSERT_NE(type, -1) << line;
        // parse() fills in a host but no port, and the menu line needs both.
        item.port = 70;
        std::string menu_line = GSmenuLine(item, nullptr);
        // Type with title, selector, host and port make four fields, hence exactly three tabs.
        EXPECT_EQ(std::count(menu_line.begin(), menu_line.end(), '\t'), 3) << menu_line;
        // find() gives the first CR; if that is the second-last character, it belongs to the
        // line's ending and no field holds one.
        EXPECT_EQ(menu_line.find('\r'), menu_line.size() - 2) << menu_line;
    }
}

TEST_F(Listing, ALineThatIsNotUnixSendsTwoErrorLines) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    Gsockfd = sv[0];
    EXPECT_EQ(parse(FTPKIND_UNIX, "01-10-95  12:00PM       <DIR>          pub").first, -1);
    // With the writing end closed, read() returns 0 if nothing was sent, where it would otherwise
    // block forever. Lines already sent stay readable.
    close(sv[0]);
    // The closed number may be given to the next file opened, so the global must not keep it.
    Gsockfd = -1;
    char buf[512];
    ssize_t n = read(sv[1], buf, sizeof buf);
    close(sv[1]);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)),
              "3said Unix but wasn't\t\terror.host\t1\r\n"
              "3said Unix but wasn't (short cols)\t\terror.host\t1\r\n");
}

struct NameCase {
    const char* in;
    const char* out;
    // The index of the last character of the changed name, a directory's slash included: "PUB/"
    // gives 3 and an empty name -1.
    int last;
};

// The version goes first, then a closing ".DIR" turns into a slash: "PUB.DIR;1" becomes "PUB.DIR"
// and then "PUB/". A bare ".DIR" has no name before it and stays, as does a semicolon with no
// version after it. A final "z" after "." or "_" becomes "Z".
TEST(Vaxinate, CutsVersionsAndMarksDirectories) {
    for (const NameCase& c :
         {NameCase{"PUB.DIR;1", "PUB/", 3}, NameCase{"README.TXT;3", "README.TXT", 9},
          NameCase{"FILE.TAR_z;1", "FILE.TAR_Z", 9}, NameCase{"a.z", "a.Z", 2},
          NameCase{"X.DIR", "X/", 1}, NameCase{".DIR", ".DIR", 3}, NameCase{"NAME;", "NAME;", 4},
          NameCase{"", "", -1}}) {
        std::string name = c.in;
        EXPECT_EQ(Vaxinate(name), c.last) << c.in;
        EXPECT_EQ(name, c.out) << c.in;
    }
}

// Both forms cut off and never round up: 500 * 10 / 1024 is 4.88 and gives ".4k", and 2047 / 1024
// gives "1k".
TEST(SizeText, TenthsBelowAKilobyteAndKilobytesAbove) {
    EXPECT_EQ(FTPsizeText(500), ".4k");
    EXPECT_EQ(FTPsizeText(2047), "1k");
    EXPECT_EQ(FTPsizeText(0), ".0k");
    // The LL makes the whole product 64 bits wide; 8 GiB does not fit in an int. Divided by 1024
    // it is 8388608.
    EXPECT_EQ(FTPsizeText(1024LL * 1024 * 1024 * 8), "8388608k");
}

TEST_F(Listing, TheTypeGuessKnowsDirectoriesMarkersAndTextNames) {
    FtpSession ftp;
    std::string typebuf;
    ftp.kind = FTPKIND_UNIX;
    EXPECT_EQ(GopherType(ftp, "sub/", typebuf), '1');
    // typebuf receives the type character followed by the name without its marker, here the slash
    // and below the "@".
    EXPECT_EQ(typebuf, "1sub");
    EXPECT_EQ(GopherType(ftp, "link@", typebuf), '9');
    EXPECT_EQ(typebuf, "9link");
    EXPECT_EQ(GopherType(ftp, "mirror.log", typebuf), '0');
    // GopherFile() judges the last part of the path: "welcome" is a text name as the file, but not
    // as the directory above "x".
    EXPECT_EQ(GopherFile(ftp, "dir/welcome", typebuf), '0');
    EXPECT_EQ(GopherFile(ftp, "welcome/x", typebuf), '9');
    // The version and ".DIR" are read as directory marks here because the session's kind is now
    // VMS.
    ftp.kind = FTPKIND_VMS;
    EXPECT_EQ(GopherType(ftp, "PUB.DIR;1", typebuf), '1');
    EXPECT_EQ(typebuf, "1PUB");
}

// A result of 0 means text. README alone is known by its name, but "/pub/README" is binary, unlike
// in GopherFile(), which looks past the directory. A path with a mapped extension is text only if
// the mapping's type is 0, so .html with its type h stays binary.
TEST_F(Listing, OnlyTheExtensionTableChoosesTextModeForAPath) {
    EXPECT_EQ(GDCtokens(*Config, "ViewExt", ".txt 0 0 text/plain"), 1);
    EXPECT_EQ(IsBinaryType("/pub/notes.txt"), 0);
    EXPECT_EQ(IsBinaryType("/pub/README"), 1);
    EXPECT_EQ(IsBinaryType("README"), 0);
    EXPECT_EQ(IsBinaryType("archive.tar"), 1);
    EXPECT_EQ(IsBinaryType("/pub/index.html"), 1);
}

}  // namespace
