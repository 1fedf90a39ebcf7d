// The example site under chroot, as root runs it: what the tree lacks is reported at
// start-up, menud-mkchroot copies it, and then the site's scripts and decoder work.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "e2e_fixture.h"
#include "example_site_server.h"

namespace e2e {
namespace {

// LeakSanitizer needs /proc, which the chroot does not have.
const std::map<std::string, std::string> kEnv = {{"ASAN_OPTIONS", "detect_leaks=0"}};

TEST(Chroot, MissingProgramsAreReportedAtStartUpAndMkchrootMakesTheExampleSiteWork) {
    if (!running_as_root()) GTEST_SKIP() << "chroot needs root; run the tests as root";
    std::string conf = std::string(MENUD_SOURCE_DIR) + "/examples/menud.conf";
    {
        ExampleSite bare;
        ASSERT_TRUE(bare.start_confined(conf, kEnv)) << bare.server().err();
        std::string out = bare.server().out();
        std::string data = bare.data("");
        data.pop_back();
        EXPECT_NE(out.find("Decoder /usr/bin/zcat (for .gz) does not exist inside the data "
                           "directory " +
                           data + "\n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(std::regex_search(
            out, std::regex("\nInterpreter /bin/sh of /programs/(environment|postcard) does not "
                            "exist inside the data directory ")))
            << out;
        // Each missing program is reported once.
        EXPECT_EQ(out.find("Interpreter /bin/sh", out.find("Interpreter /bin/sh") + 1),
                  std::string::npos);
    }

    ExampleSite site;
    std::string data = site.data("");
    data.pop_back();
    ProgramResult made =
        run_program({std::string(MENUD_SOURCE_DIR) + "/scripts/mkchroot", "-o", conf, data});
    ASSERT_EQ(made.exit_code(), 0) << made.err;
    for (const char* line : {"Ignore_Patt: ^bin$\n", "Ignore_Patt: ^usr$\n"})
        EXPECT_NE(made.out.find(line), std::string::npos) << made.out;
    TempDir dir;
    std::string confined = dir.at("menud.conf");
    {
        std::string text = read_file(conf) + made.out;
        FILE* f = std::fopen(confined.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    ASSERT_TRUE(site.start_confined(confined, kEnv)) << site.server().err();
    EXPECT_EQ(site.server().out().find("does not exist inside"), std::string::npos)
        << site.server().out();

    std::string menu = gopher_request(site.port(), "\r\n");
    for (const char* hidden : {"\tbin\t", "\t1/bin\t", "/usr\t", "/lib\t"})
        EXPECT_EQ(menu.find(hidden), std::string::npos) << hidden << menu;
    std::string env = gopher_request(site.port(), "0/programs/environment\r\n");
    EXPECT_NE(env.find("  SERVER_SOFTWARE    menud/2.1pl1\r\n"), std::string::npos) << env;
    // A directory search runs grep inside the chroot; the paths it prints hold no data
    // directory.
    std::string guide = gopher_request(site.port(), "7/guide\tGopher+\r\n");
    EXPECT_EQ(guide.rfind("0/guide/", 0), 0u) << guide;
    EXPECT_NE(guide.find("\t/guide/what-is-gopher.txt\tlocalhost\t"), std::string::npos) << guide;
    ProgramResult plain = run_program({"zcat", ExampleSite::source("archive/history.txt.gz")});
    ASSERT_EQ(plain.exit_code(), 0);
    EXPECT_EQ(gopher_request(site.port(), "0/archive/history\r\n"), gopher_text(plain.out));
}

}  // namespace
}  // namespace e2e
