// The command line of the real binary: the version, the help text, the port argument, and
// what a port already taken says.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// The project version as the build file sets it.
std::string project_version() {
    // Reads the whole build file into one string. If it can't be opened the string stays empty,
    // the search finds nothing and the result is "".
    std::ifstream in(std::string(MENUD_SOURCE_DIR) + "/CMakeLists.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"(project\(menud VERSION ([0-9.]+))"))) return "";
    return m[1];
}

TEST(CommandLine, VersionPrintsTheProjectVersionAndEndsWith0) {
    std::string want = "menud " + project_version() + "\n";
    // An empty version means the build file was not found or its project line has another form.
    // Stopping here reports that, and not two confusing mismatches with the program's output.
    ASSERT_NE(want, "menud \n");
    for (const char* option : {"-V", "--version"}) {
        // The configuration named after it is never read.
        ProgramResult r = run_program({menud_binary(), option, "-o", "/nonexistent/menud.conf"});
        EXPECT_EQ(r.exit_code(), 0) << option << r.err;
        EXPECT_EQ(r.out, want) << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

TEST(CommandLine, HelpPrintsTheUsageOnStandardOutputAndEndsWith0) {
    ProgramResult r = run_program({menud_binary(), "--help"});
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(r.out.rfind("Usage: " + menud_binary() + " [-CDFIVct] [-u username]", 0), 0u)
        << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, APortOutsideOneTo65535IsAUsageError) {
    Site site;
    // One value above the range, one just below it, and one that starts with digits but isn't a
    // number as a whole.
    for (const char* port : {"99999", "0", "70x"}) {
        ProgramResult r =
            run_program({menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), port});
        // A usage error ends with 255, while the bind failure in the next test ends with 1, so
        // scripts can tell them apart.
        EXPECT_EQ(r.exit_code(), 255) << port;
        EXPECT_NE(
            r.err.find(std::string("Port must be a number from 1 to 65535, not '") + port + "'\n"),
            std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("Usage: "), std::string::npos) << port;
    }
}

TEST(CommandLine, ABindFailureNamesTheAddressThePortAndTheReason) {
    Site site;
    Server first;
    // The first server keeps the port until the end of the test, so the second one, given the same
    // configuration and port, has to fail at its bind.
    ASSERT_TRUE(first.start(site)) << first.err();
    std::string port = std::to_string(first.port());
    ProgramResult r =
        run_program({menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), port});
    EXPECT_EQ(r.exit_code(), 1);
    // The first "::" is the IPv6 any-address, which the server names because it was given no
    // address of its own.
    EXPECT_NE(r.err.find("server: can't bind local address :: port " + port +
                         ": Address already in use\n"),
              std::string::npos)
        << r.err;
}

TEST(CommandLine, TheBannerNamesTheServerAndItsVersion) {
    Site site;
    Server server;
    ASSERT_TRUE(server.start(site)) << server.err();
    // Searching backwards from position 0 can match only there, so this tests the beginning of the
    // output and leaves whatever follows free.
    EXPECT_EQ(server.out().rfind("menud 2.1 patch level 1, a Gopher and Gopher+ server\n", 0), 0u)
        << server.out();
}

TEST(CommandLine, CheckReportsEveryProblemAsFileLineAndReasonAndEndsWith255) {
    Site site;
    site.configure("CacheTime: abc\nIgnore_Patt: [unclosed\nBogus: x\nAuxConf: ^/a aux.conf\n");
    site.put("aux.conf", "Site: aux\nAccess: 192.0.2.300 browse\n");
    ProgramResult r = run_program({menud_binary(), "-t", "-o", site.conf(), site.data()});
    EXPECT_EQ(r.exit_code(), 255) << r.err;
    EXPECT_EQ(r.out, "");
    // The fixture's base configuration has ten lines.
    std::string conf = site.conf();
    EXPECT_EQ(r.err, conf + ":11: CacheTime takes a number, not 'abc'\n" + conf +
                         ":12: Ignore_Patt: the pattern '[unclosed' does not compile: Unmatched [, "
                         "[^, [:, [., or [=\n" +
                         conf + ":13: unknown keyword 'Bogus'\n" + site.data() +
                         "/aux.conf:2: Access: '192.0.2.300' can never match: a host beginning "
                         "with a digit is compared with the client's dotted address, so give the "
                         "address or its leading numbers (\"192.0.2\")\n");
}

// On a port it could not bind: a check that tried would end with the bind failure.
TEST(CommandLine, CheckOfACleanConfigurationEndsWith0AndBindsNothing) {
    Site site;
    HeldPort held;
    ProgramResult r = run_program({menud_binary(), "-t", "-o",
                                   std::string(MENUD_SOURCE_DIR) + "/examples/menud.conf",
                                   site.data(), held.text()});
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, AtStartUpTheSpecifiedMessageIsFollowedByFileLineAndReason) {
    Site site;
    site.configure("CacheTime: abc\nBogus: x\n");
    HeldPort held;  // a server that tried to bind would report that instead
    ProgramResult r =
        run_program({menud_binary(), "-F", "-c", "-o", site.conf(), site.data(), held.text()});
    EXPECT_EQ(r.exit_code(), 255);
    EXPECT_EQ(r.err, "Bad line 'CacheTime'\n" + site.conf() +
                         ":11: CacheTime takes a number, not 'abc'\n");
}

}  // namespace
}  // namespace e2e
