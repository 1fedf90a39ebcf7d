// Item information: the server's root record and the records of the items of the data tree,
// read back through a socket pair.
#include "server/item_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

#include "config/server_config.h"
#include "io/globals.h"
#include "io/request_cmd.h"
#include "object/gopher_menu.h"
#include "publish/directory_scan.h"
#include "publish/menu_cache.h"
#include "server_globals_guard.h"
#include "support/temp_dir.h"

namespace {

constexpr time_t kRootTime = 1700000000;  // Tue Nov 14 22:13:20 2023 UTC
constexpr time_t kFileTime = 1600000000;  // Sun Sep 13 12:26:40 2020 UTC

// The backslash at the end of the first Abstract line carries the value on to the next line, so
// the record shows an abstract of two lines.
constexpr const char* kConfig =
    "Admin: Ann Admin\n"
    "AdminEmail: ann@me.example\n"
    "Site: Test site\n"
    "Org: Test org\n"
    "Loc: Test town\n"
    "Geog: 1 N 2 E\n"
    "Language: En_US\n"
    "Abstract: first line\\\n"
    "second line\n";

// An error reply has the "--1" line, the administrator as contact, the message after a "0", and
// the closing dot.
constexpr const char* kNotFound =
    "--1\r\n1 Ann Admin <ann@me.example>\r\n0Cannot find item information for that item\r\n"
    ".\r\n";

// Serves a small temporary tree with one document, docs/a.txt, and pins whatever would make a
// record differ between runs: time zone, host name, port, ticket and modification times. That lets
// the tests compare whole replies byte for byte.
class ItemInfo : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied before setenv replaces it, since the pointer from getenv may not
        // outlive that call. had_tz_ keeps an unset variable apart from an empty one, so that
        // TearDown can unset it again.
        const char* tz = std::getenv("TZ");
        if (tz != nullptr) saved_tz_ = tz;
        had_tz_ = tz != nullptr;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        saved_host_ = Zehostname;
        saved_ticket_ = Gticket;
        saved_gplus_ = IsGplus;
        Zehostname = "me.example";
        GopherPort = 7070;
        Gticket.init();
        IsGplus = 1;
        DEBUG = 0;
        dochroot = 0;
        serve(tree.path());
        // The configuration file lies in the served tree only while it is read. It is removed
        // before the times are set, because adding or removing an entry changes the directory's
        // modification time.
        std::string conf = tree.write("menud.conf", kConfig);
        GDCfromFile(*Config, conf.c_str());
        ::unlink(conf.c_str());
        // Tests that want menu caches switch them on themselves; otherwise no cache files should
        // come into play.
        Config->caching = 0;
        // Times are set from the inside out: creating docs/a.txt touches docs, and creating docs
        // touches the root, so a directory's time holds only once its entries are in place.
        set_mtime(tree.write("docs/a.txt", "alpha\n"), kFileTime);
        set_mtime(tree.at("docs"), kFileTime);
        set_mtime(tree.path(), kRootTime);
    }
    void TearDown() override {
        if (had_tz_)
            ::setenv("TZ", saved_tz_.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        Zehostname = saved_host_;
        Gticket = saved_ticket_;
        IsGplus = saved_gplus_;
    }

    static void serve(const std::string& dir) {
        std::snprintf(Data_Dir, sizeof Data_Dir, "%s", dir.c_str());
    }

    // The whole reply to a "!" request for the selector.
    static std::string reply(const char* selector) {
        // Both ends belong to this one thread: the whole reply is written before any of it is
        // read. It must therefore fit in the socket buffer, or item_info would block.
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return "socketpair";
        RequestCmd cmd;
        cmd.set_selector(selector);
        cmd.set_command("!");
        cmd.is_gplus = 1;
        item_info(cmd, sv[0]);
        // An error reply closes the server's side itself.
        if (::fcntl(sv[0], F_GETFD) != -1 || errno != EBADF) ::close(sv[0]);
        // The loop ends at end of file, which comes only once the server's side is closed, by the
        // error reply or by the line above.
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(sv[1], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        ::close(sv[1]);
        return out;
    }

    // The lines of the root record after its header and "+INFO: " line.
    static std::string root_blocks(const std::string& record) {
        // The 2 skips the line end that was part of the search, so the result starts at "+ADMIN:".
        // A record without that block gives an empty string.
        size_t start = record.find("\r\n+ADMIN:");
        return start == std::string::npos ? "" : record.substr(start + 2);
    }

    ServerGlobalsGuard guard;
    TempDir tree;

  private:
    std::string saved_tz_;
    bool had_tz_ = false;
    std::string saved_host_;
    CountedString saved_ticket_;
    int saved_gplus_ = 0;
};

// The two tabs in a row enclose the empty selector of the root; a client's ticket appears in that
// same field.
constexpr const char* kRootLine = "+-1\r\n+INFO: 1Test site\t\tme.example\t7070\t+\r\n";

// The date stands twice, as text and as year to second without separators. The configuration sets
// no cache time, so the TTL of 180 is the default.
constexpr const char* kRootAdmin =
    "+ADMIN:\r\n"
    " Admin: Ann Admin <ann@me.example>\r\n"
    " Mod-Date: Tue Nov 14 22:13:20 2023 <20231114221320>\r\n"
    " TTL: 180\r\n"
    " Site: Test site\r\n"
    " Org: Test org\r\n"
    " Loc: Test town\r\n"
    " Geog: 1 N 2 E\r\n"
    " Version: menud Unix 2.1 pl1\r\n";

constexpr const char* kRootTail =
    " text/html: <0k>\r\n"
    " Directory/recursive: <0k>\r\n"
    " Directory+/recursive: <0k>\r\n"
    ".\r\n";

// 3000 bytes are shown as 3k and 1600 as 2k; dividing by 1024 and dropping the rest would give 2k
// and 1k.
TEST_F(ItemInfo, TheRootRecordCarriesTheConfigurationAndTheSizesOfTheMenuCaches) {
    Config->caching = 1;
    tree.write(".cache", std::string(3000, 'x'));
    tree.write(".cache+", std::string(1600, 'x'));
    // Writing the two cache files has moved the root's modification time, and the expected record
    // contains it.
    set_mtime(tree.path(), kRootTime);
    EXPECT_EQ(reply(""), std::string(kRootLine) + kRootAdmin +
                             "+ABSTRACT:\r\n first line\r\n second line\r\n"
                             "+VERONICA:\r\n treewalk: yes\r\n"
                             "+VIEWS:\r\n"
                             " application/gopher-menu En_US: <3k>\r\n"
                             " application/gopher+-menu En_US: <2k>\r\n" +
                             kRootTail);
}

// "/docs" has a slash where the item type would stand, and it gets the root record, not the one of
// the docs directory. "1/docs" is the form that names the directory.
TEST_F(ItemInfo, EveryFormOfTheRootSelectorGetsTheRootRecord) {
    std::string root = reply("");
    ASSERT_TRUE(root.starts_with(kRootLine)) << root;
    for (const char* selector : {"/", "1", "1/", "/docs"})
        EXPECT_EQ(reply(selector), root) << selector;
}

// Each wanted text runs across the neighbouring lines, so it also shows that nothing stands
// between them: without an abstract, for instance, "+VERONICA:" must follow the version line
// directly.
TEST_F(ItemInfo, TheRootRecordFollowsTheSettings) {
    struct Case {
        const char* label;
        void (*change)(ServerConfig&);
        std::string want;  // a run of lines of the record after its "+INFO: " line
    } cases[] = {
        {"no Veronica index", [](ServerConfig& c) { c.veronica_index = 0; },
         "+VERONICA:\r\n treewalk: no\r\n+VIEWS:\r\n"},
        {"caching off", [](ServerConfig&) {},
         "+VIEWS:\r\n application/gopher-menu: <0k>\r\n application/gopher+-menu: <0k>\r\n"},
        {"no language",
         [](ServerConfig& c) {
             // With caching on, the 3000-byte .cache gives 3k, and .cache+, which this test does
             // not write, gives 0k. Without a language the views carry no language name.
             c.caching = 1;
             c.language.init();
         },
         "+VIEWS:\r\n application/gopher-menu: <3k>\r\n application/gopher+-menu: <0k>\r\n"},
        {"unset settings",
         [](ServerConfig& c) {
             c.org.init();
             c.geog.init();
         },
         " Org: \r\n Loc: Test town\r\n Geog: \r\n"},
        {"no abstract", [](ServerConfig& c) { c.abstract.init(); },
         " Version: menud Unix 2.1 pl1\r\n+VERONICA:\r\n"},
        {"long abstract lines",
         [](ServerConfig& c) {
             c.abstract.set(std::string(300, 'a') + "\n" + std::string(300, 'b'));
         },
         "+ABSTRACT:\r\n " + std::string(239, 'a') + "\r\n " + std::string(300, 'b') + "\r\n"},
        {"a cache time", [](ServerConfig& c) { c.cache_time = 42; }, " TTL: 42\r\n"},
    };
    tree.write(".cache", std::string(3000, 'x'));
    for (const Case& c : cases) {
        // Each case changes a copy while the fixture's configuration waits in saved, so no change
        // reaches the next case. The check must stay an EXPECT: an ASSERT would leave the function
        // before the original is moved back.
        std::unique_ptr<ServerConfig> saved = std::move(Config);
        Config = std::make_unique<ServerConfig>();
        *Config = *saved;
        c.change(*Config);
        std::string record = reply("");
        EXPECT_NE(root_blocks(record).find(c.want), std::string::npos) << c.label << "\n" << record;
        Config = std::move(saved);
    }
}

TEST_F(ItemInfo, TheRootMenuLineCarriesTheClientsTicket) {
    Gticket.set("*bob 0123ABCD ");
    std::string record = reply("");
    EXPECT_TRUE(
        record.starts_with("+-1\r\n+INFO: 1Test site\t*bob 0123ABCD \tme.example\t7070\t+\r\n"))
        << record;
}

// With no directory to examine there is no time to print. The line is left out altogether, so the
// TTL follows the administrator directly.
TEST_F(ItemInfo, ARootThatCannotBeExaminedGetsNoModificationDate) {
    serve(tree.at("gone"));
    std::string record = reply("");
    EXPECT_EQ(record.find("Mod-Date"), std::string::npos) << record;
    EXPECT_NE(record.find(" Admin: Ann Admin <ann@me.example>\r\n TTL: 180\r\n"), std::string::npos)
        << record;
}

// Unlike the root record, this one has neither TTL nor site lines. The document's six bytes are
// shown as ".0k".
TEST_F(ItemInfo, ADocumentGetsItsRecordFromTheMenuOfItsDirectory) {
    EXPECT_EQ(reply("0/docs/a.txt"),
              "+-1\r\n"
              "+INFO: 0a.txt\t0/docs/a.txt\tme.example\t7070\t+\r\n"
              "+ADMIN:\r\n"
              " Admin: Ann Admin <ann@me.example>\r\n"
              " Mod-Date: Sun Sep 13 12:26:40 2020 <20200913122640>\r\n"
              "+VIEWS:\r\n"
              " Text/plain En_US: <.0k>\r\n"
              ".\r\n");
    char cwd[PATH_MAX];
    char root[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // getcwd returns a path without symbolic links, so the temporary directory's path is resolved
    // before the two are compared.
    ASSERT_NE(::realpath(tree.path().c_str(), root), nullptr);
    EXPECT_STREQ(cwd, root);  // back at the data root
}

TEST_F(ItemInfo, ADirectoryGetsItsRecordWithOrWithoutATrailingSlash) {
    std::string record = reply("1/docs");
    EXPECT_TRUE(record.starts_with("+-1\r\n+INFO: 1docs\t1/docs\tme.example\t7070\t+\r\n+ADMIN:"))
        << record;
    EXPECT_NE(record.find(" Mod-Date: Sun Sep 13 12:26:40 2020 <20200913122640>\r\n"),
              std::string::npos);
    EXPECT_EQ(record.substr(record.size() - 3), ".\r\n");
    // The record keeps the selector without the slash, whichever form was asked for.
    EXPECT_EQ(reply("1/docs/"), record);
}

// Comparing the whole reply proves that there is a single error and no started record before it. A
// missing directory has a message of its own; a missing entry in a readable directory gets the
// general one.
TEST_F(ItemInfo, AnItemThatCannotBeFoundGetsOneErrorReply) {
    struct Case {
        const char* selector;
        std::string want;
    } cases[] = {
        {"0/docs/none.txt", kNotFound},
        {"0/docs/a.txt/b", kNotFound},  // a file where a directory should be
        {"0docs/a.txt", kNotFound},     // no path from the root
        {"0/nodir/a.txt",
         "--1\r\n1 Ann Admin <ann@me.example>\r\n0- Cannot access directory '/nodir/'\r\n.\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(reply(c.selector), c.want) << c.selector;
}

// The caches are written while a.txt still exists and the file is removed afterwards. A lookup
// through the cached menu still finds it; with caching off the directory itself is read and the
// item is gone.
TEST_F(ItemInfo, AnItemRemovedSinceAFreshCacheIsStillFound) {
    Config->caching = 1;
    std::unique_ptr<GopherMenu> menu = GDfromUFS("/docs", -1, 1);
    ASSERT_NE(menu, nullptr);
    UniqueFd docs(::open(tree.at("docs").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    write_menu_caches(*menu, docs.get(), 1);
    ASSERT_EQ(::unlink(tree.at("docs/a.txt").c_str()), 0);
    std::string record = reply("0/docs/a.txt");
    EXPECT_TRUE(record.starts_with("+-1\r\n+INFO: 0a.txt\t0/docs/a.txt\tme.example\t7070\t+\r\n"))
        << record;
    Config->caching = 0;
    EXPECT_EQ(reply("0/docs/a.txt"), kNotFound);
}

TEST_F(ItemInfo, AHostRefusedBrowsingGetsNoRecords) {
    // GDCtokens applies a keyword and its value as a configuration line would. The BummerMsg text
    // is what a refused client reads in the error reply.
    ASSERT_EQ(GDCtokens(*Config, "BummerMsg", "Go away"), 1);
    ASSERT_EQ(GDCtokens(*Config, "ACCESS", "default !browse"), 1);
    // The access rules are applied to the current peer, so a request in a test needs a name and an
    // address set here.
    std::snprintf(CurrentPeerName, sizeof CurrentPeerName, "%s", "client.example");
    std::snprintf(CurrentPeerIP, sizeof CurrentPeerIP, "%s", "192.0.2.7");
    const std::string refused = "--1\r\n1 Ann Admin <ann@me.example>\r\n0Go away\r\n.\r\n";
    EXPECT_EQ(reply("0/docs/a.txt"), refused);
    EXPECT_EQ(reply("1/docs"), refused);
    // The root record falls under the browse right too, although it lists no entries.
    EXPECT_EQ(reply(""), refused);
}

TEST_F(ItemInfo, ARemoteDirectoryIsDescribedWithoutContactingItsServer) {
    // The host does not exist: any attempt to reach it would show as an error line.
    std::string got = reply("ftp:ftp.invalid@/pub/");
    // Success is checked from the first bytes, because an error reply would begin with "--1".
    EXPECT_EQ(got.substr(0, 5), "+-1\r\n");
    EXPECT_NE(got.find("+INFO: 1ftp:ftp.invalid@/pub/\tftp:ftp.invalid@/pub/\tme.example\t7070\t+"),
              std::string::npos)
        << got;
    EXPECT_NE(got.find("application/gopher-menu"), std::string::npos) << got;
    EXPECT_EQ(got.find("failed to connect"), std::string::npos) << got;
    EXPECT_EQ(got.substr(got.size() - 3), ".\r\n");
}

// Browsing, reading and searching are all granted here, so the refusal can only come from the
// missing ftp right.
TEST_F(ItemInfo, AHostRefusedTheFtpRightGetsNoRemoteRecords) {
    ASSERT_EQ(GDCtokens(*Config, "BummerMsg", "No FTP"), 1);
    ASSERT_EQ(GDCtokens(*Config, "ACCESS", "default browse,read,search,!ftp"), 1);
    std::snprintf(CurrentPeerName, sizeof CurrentPeerName, "%s", "client.example");
    std::snprintf(CurrentPeerIP, sizeof CurrentPeerIP, "%s", "192.0.2.7");
    EXPECT_EQ(reply("ftp:ftp.invalid@/pub/"),
              "--1\r\n1 Ann Admin <ann@me.example>\r\n0No FTP\r\n.\r\n");
}

}  // namespace
