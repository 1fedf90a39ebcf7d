/*
 * Checks what the server's command line does to its settings. A helper turns a list of words into
 * an argument vector and runs the parser, whose results go partly into the returned StartupOptions
 * and partly into globals such as Config, Data_Dir and GopherPort; the fixture holds a guard for
 * those. Mistakes are counted in usage_errors and do not end the process, so a test can look at
 * the state left behind.
 */
#include "server/options.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server_globals_guard.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

// Runs the option parser over the words (the program name is added).
StartupOptions parse(std::vector<std::string> words) {
    // The program name goes in before any pointer is taken, because inserting can move the
    // strings. The pointers lead into this function's own copies, which the parser may write to.
    words.insert(words.begin(), "menud");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The count leaves out the null pointer at the end, as argc does in main.
    return menud_parse_options(static_cast<int>(words.size()), argv.data());
}

class Options : public ::testing::Test {
  protected:
    ServerGlobalsGuard guard;
};

// "2.5" belongs to -L, so "/data" is the first word without an option and becomes the data
// directory, and "71" after it the port.
TEST_F(Options, FlagsSetTheirSettingsAndPositionalsGiveDataDirectoryAndPort) {
    StartupOptions o = parse({"-C", "-D", "-I", "-c", "-F", "-L", "2.5", "/data", "71"});
    EXPECT_EQ(o.usage_errors, 0);
    EXPECT_EQ(Config->caching, 0);
    EXPECT_EQ(DEBUG, 1);
    EXPECT_EQ(RunFromInetd, 1);
    EXPECT_EQ(dochroot, 0);
    EXPECT_EQ(o.foreground, 1);
    EXPECT_DOUBLE_EQ(maxload, 2.5);
    EXPECT_STREQ(Data_Dir, "/data");
    EXPECT_EQ(GopherPort, 71);
    EXPECT_EQ(o.data_dir_given, 1);
    EXPECT_EQ(o.port_given, 1);
}

TEST_F(Options, WithoutArgumentsTheDefaultsStay) {
    StartupOptions o = parse({});
    EXPECT_EQ(o.usage_errors, 0);
    EXPECT_EQ(o.data_dir_given, 0);
    EXPECT_EQ(GopherPort, 70);
    EXPECT_EQ(dochroot, 1);
    EXPECT_EQ(Config->caching, 1);
}

// Only plain digits count: a sign, a space, a hexadecimal prefix or a trailing letter is an error.
// The 20-digit number does not fit in 64 bits and must not wrap round to a valid port.
TEST_F(Options, ThePortIsANumberFrom1To65535AndNothingElse) {
    struct Case {
        const char* arg;
        int port;  // -1: a usage error
    } cases[] = {
        {"1", 1},      {"70", 70},    {"65535", 65535}, {"0", -1},
        {"65536", -1}, {"99999", -1}, {"+70", -1},      {"70x", -1},
        {"", -1},      {" 70", -1},   {"0x46", -1},     {"99999999999999999999", -1},
    };
    for (const Case& c : cases) {
        // A valid case changes the global port, so it is set back first; a refused argument must
        // then leave the 70 as it was.
        GopherPort = 70;
        StartupOptions o = parse({"/data", c.arg});
        EXPECT_EQ(o.usage_errors, c.port < 0 ? 1 : 0) << c.arg;
        EXPECT_EQ(GopherPort, c.port < 0 ? 70 : c.port) << c.arg;
    }
    EXPECT_EQ(parse({"/data", "70", "extra"}).usage_errors, 1);
}

TEST_F(Options, VersionHelpAndCheckAreSeenBeforeAnyOptionIsApplied) {
    // -o names a file that does not exist: reading it would end the process.
    StartupOptions v = parse({"-o", "/nonexistent/menud.conf", "-V"});
    EXPECT_EQ(v.show_version, 1);
    // The configuration option stands before -V, yet no file has been read.
    EXPECT_EQ(v.config_read, 0);
    EXPECT_EQ(parse({"--version"}).show_version, 1);
    EXPECT_EQ(parse({"--help"}).show_help, 1);
    EXPECT_EQ(parse({"-t"}).check_config, 1);
}

// "-h" counts as an error, while "--help" is a request of its own. In the last call "-h" and "-x"
// make two errors and the valid "-C" adds none.
TEST_F(Options, UnknownOptionsAndHelpAreUsageErrors) {
    EXPECT_EQ(parse({"-x"}).usage_errors, 1);
    EXPECT_EQ(parse({"-h"}).usage_errors, 1);
    EXPECT_EQ(parse({"-h", "-x", "-C"}).usage_errors, 2);
}

// The word syslog is recognised in either letter case and kept as typed. A relative name is joined
// to the directory that is current while the options are parsed, which is why the test changes
// into its own directory first.
TEST_F(Options, LogArgumentsSyslogAndAbsoluteStandRelativeJoinTheWorkingDirectory) {
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    struct Case {
        const char* arg;
        std::string want;
    } cases[] = {
        {"syslog", "syslog"},
        {"SysLog", "SysLog"},
        {"/var/log/menud.log", "/var/log/menud.log"},
        {"logs/day", dir.path() + "/logs/day"},
    };
    for (const Case& c : cases) {
        parse({"-l", c.arg});
        EXPECT_STREQ(Config->log_file.c_str(), c.want.c_str()) << c.arg;
    }
}

// The data directory has the same kind of limit: a relative name of 300 characters is refused
// there as well.
TEST_F(Options, AnOverLongJoinedLogPathIsAUsageErrorNotAnOverflow) {
    std::string longname(300, 'a');
    EXPECT_EQ(parse({"-l", longname}).usage_errors, 1);
    EXPECT_EQ(parse({std::string(300, 'd')}).usage_errors, 1);
}

// Settings add up over the files: the second replaces Admin, while Site keeps the first file's
// value because the second does not mention it.
TEST_F(Options, EachConfigFileIsReadInOrderWhenItsOptionIsMet) {
    TempDir dir;
    dir.write("one.conf", "Admin: first\nSite: one\n");
    dir.write("two.conf", "Admin: second\n");
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    StartupOptions o = parse({"-o", "one.conf", "-o", dir.at("two.conf")});
    EXPECT_EQ(o.config_read, 1);
    EXPECT_STREQ(Config->admin.c_str(), "second");
    EXPECT_STREQ(Config->site.c_str(), "one");
}

// The file is still read in full, so its cache time is stored although caching stays off.
TEST_F(Options, AConfigFileReadAfterMinusCCannotTurnCachingBackOn) {
    TempDir dir;
    dir.write("c.conf", "CacheTime: 10\n");
    parse({"-C", "-o", dir.at("c.conf")});
    EXPECT_EQ(Config->caching, 0);
    EXPECT_EQ(Config->cache_time, 10);
}

TEST_F(Options, AnUnknownUserIsAUsageErrorWithItsMessage) {
    testing::internal::CaptureStderr();
    StartupOptions o = parse({"-u", "no-such-user-here"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.usage_errors, 1);
    EXPECT_EQ(err, "Could not find user 'no-such-user-here' in passwd file\n");
    // A failed lookup must leave no half-set default user behind.
    EXPECT_FALSE(Gdefusername.has_value());
}

TEST_F(Options, TheOwnUserIsTakenWithItsIds) {
    struct passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    // Name and group are copied because the parser looks the user up again, which may overwrite
    // the static storage behind pw.
    std::string name = pw->pw_name;
    gid_t gid = pw->pw_gid;
    StartupOptions o = parse({"-u", name});
    EXPECT_EQ(o.usage_errors, 0);
    EXPECT_EQ(o.need_root_for_u, 0);
    EXPECT_STREQ(Gdefusername.c_str(), name.c_str());
    EXPECT_EQ(Guid, getuid());
    EXPECT_EQ(Ggid, gid);
}

TEST_F(Options, AnotherUserWithoutRootNeedsRoot) {
    if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "no user nobody";
    // Giving up root cannot be undone, so it happens in a child. Status 3 means that it could not
    // be given up, 1 that the parser gave the wrong answer.
    int status = run_in_child([] {
        if (getuid() == 0) {
            struct passwd* pw = getpwnam("nobody");
            // The group has to change first: once the user id is no longer root, the process may
            // not change its group.
            if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(3);
        }
        struct passwd* self = getpwuid(getuid());
        // The name must differ from the user now running, since one's own name is accepted without
        // root.
        const char* other = std::string(self->pw_name) == "root" ? "nobody" : "root";
        StartupOptions o = parse({"-u", other});
        _exit(o.need_root_for_u == 1 && !Gdefusername.has_value() ? 0 : 1);
    });
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Usage, TheUsageTextNamesEveryOptionAndTheDefaultConfigFile) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    menud_usage("menud", out);
    // Closing the stream brings buf and len up to date; before that they may not describe the
    // whole text. The buffer then belongs to the caller, who frees it after copying.
    std::fclose(out);
    std::string text(buf, len);
    std::free(buf);
    EXPECT_EQ(text,
              "Usage: menud [-CDFIVct] [-u username] [-o optionsfile] [-l logfile] [ -L loadavg ] "
              "<datadirectory> <port>\n"
              "   -C  turns caching off\n"
              "   -D  enables copious debugging info\n"
              "   -F  stays in the foreground without debugging info\n"
              "   -I  enable \"inetd\" mode\n"
              "   -V  prints the version and exits\n"
              "   -c  disable chroot(), use secure open routines instead\n"
              "   -t  checks the configuration, reports every problem and exits\n"
              "   -u  specifies the username for use with -c\n"
              "   -o  override the default options file '/opt/lib/gopher/menud.conf'\n"
              "   -l  specifies the name of a logfile\n"
              "   -L  specifies maximum load to run at\n");
}

}  // namespace
