// A real browser on the example site: Debian's chromium, driven by playwright-core
// (tests/browser/browse.mjs), loads the root page, follows a link to a subdirectory and opens
// a text document through menud's web gateway. Screenshots go to the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e_fixture.h"
#include "example_site_server.h"

namespace e2e {
namespace {

constexpr int kBrowserMillis = 180000;  // a loaded machine starts a browser slowly

std::string driver() {
    return std::string(MENUD_SOURCE_DIR) + "/tests/browser/browse.mjs";
}

bool have_playwright() {
    return std::filesystem::exists(std::string(MENUD_SOURCE_DIR) +
                                   "/tests/browser/node_modules/playwright-core/package.json");
}

std::string file_head(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

TEST(Browser, ChromiumRendersAndNavigatesTheExampleSite) {
    if (!have_program("chromium") || !have_program("node") || !have_playwright())
        GTEST_SKIP() << "chromium, node or playwright-core is not installed (scripts/deps)";
    ExampleSite site;
    ASSERT_TRUE(site.start()) << site.server().err();
    std::string base = "http://127.0.0.1:" + std::to_string(site.port());
    std::string shots = std::string(MENUD_BINARY_DIR) + "/browser-screenshots";
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);

    ProgramResult r = run_program({"node", driver(), base, shots}, {}, "", kBrowserMillis);
    ASSERT_EQ(r.exit_code(), 0) << r.err << r.out;
    const std::string& out = r.out;
    // Nothing went wrong in the browser on the way.
    EXPECT_NE(out.find("\"consoleErrors\":[],\"pageErrors\":[],\"failedRequests\":[]"),
              std::string::npos)
        << out;
    // The root page: its heading and the menu's links, back through the gateway.
    EXPECT_NE(out.find("\"root\":{\"status\":200,\"url\":\"" + base +
                       "/\",\"title\":\"menud example server\","
                       "\"headings\":[\"The menud example site\"]"),
              std::string::npos)
        << out;
    for (const char* link :
         {"{\"text\":\"Welcome to the menud example site\",\"href\":\"/0/welcome\"}",
          "{\"text\":\"A guide to serving Gopher\",\"href\":\"/h/guide\"}",
          "{\"text\":\"Papers\",\"href\":\"/h/papers\"}",
          "{\"text\":\"Members only (log in as guest, password gopher-guest)\","
          "\"href\":\"/validate%201/members\"}",
          "{\"text\":\"A web page (http://www.example.org/)\","
          "\"href\":\"http://www.example.org/\"}"})
        EXPECT_NE(out.find(link), std::string::npos) << link << "\n" << out;
    // The click on "A guide to serving Gopher" led to its page.
    EXPECT_NE(out.find("\"subdirectory\":{\"status\":200,\"url\":\"" + base +
                       "/h/guide\",\"title\":\"/guide\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{\"text\":\"what-is-gopher.txt\",\"href\":\"/0/guide/what-is-gopher\"}"),
              std::string::npos)
        << out;
    // The text document shows as text.
    EXPECT_NE(out.find("\"document\":{\"status\":200,\"url\":\"" + base + "/0/welcome\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"text\":\"Welcome to the menud example site\\n====="), std::string::npos)
        << out;
    for (const char* name : {"root", "subdirectory", "document"})
        EXPECT_EQ(file_head(shots + "/" + name + ".png", 4), "\x89PNG") << name;
}

}  // namespace
}  // namespace e2e
