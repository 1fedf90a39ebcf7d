#include "config/config_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "config/server_config.h"
#include "config_test_util.h"
#include "support/temp_dir.h"

namespace {

class ConfigReaderTest : public ::testing::Test {
  protected:
    // Reads `text` as the main file; the status, with the error text in message.
    ConfigStatus load(const std::string& text) {
        std::string path = dir.write("main.conf", text);
        return GDCreadFile(config, path.c_str(), GDCopenFile, message);
    }
    // Runs GDCfromFile on `text` in a child process.
    ChildResult load_in_child(const std::string& text) {
        std::string path = dir.write("main.conf", text);
        return run_in_child([&] {
            ServerConfig c;
            GDCfromFile(c, path.c_str());
        });
    }

    TempDir dir;
    ServerConfig config;
    std::string message;
};

TEST_F(ConfigReaderTest, CommentsAndEmptyLinesChangeNothing) {
    ASSERT_EQ(load("# a comment\n\n   # indented\n\t\r\n \x01# after a control\r\n"), CONF_OK);
    ServerConfig fresh;
    EXPECT_EQ(config.ext_table.count(), 0);
    EXPECT_EQ(config.site_table.count(), 0);
    EXPECT_EQ(config.auth_methods.count(), 2);
    EXPECT_EQ(config.protected_items.patterns.count(), 0);
    EXPECT_FALSE(config.server_pw.has_value());
    EXPECT_EQ(config.default_access, ACC_ALL);
    EXPECT_EQ(config.caching, 1);
    EXPECT_EQ(config.cache_time, 180);
    EXPECT_STREQ(config.log_file.value(), "");
    EXPECT_STREQ(config.error_file.value(), "");
    EXPECT_STREQ(config.bummer_msg.value(), "");
    EXPECT_FALSE(config.pids_directory.has_value());
    EXPECT_STREQ(config.host_alias.value(), "");
    EXPECT_EQ(config.access_rules_on, 0);
    EXPECT_FALSE(config.admin.has_value());
    EXPECT_FALSE(config.site.has_value());
    EXPECT_FALSE(config.language.has_value());
    EXPECT_EQ(config.tz, 0);
    EXPECT_EQ(config.veronica_index, 1);
    EXPECT_FALSE(config.abstract.has_value());
    EXPECT_EQ(config.aux_patterns.count(), 0);
    EXPECT_EQ(config.file_separators.count(), 0);
}

TEST_F(ConfigReaderTest, KeywordsInAnyCaseAndValuesAsTheyStand) {
    ASSERT_EQ(load("admin: Jo Admin\n"
                   "  ADMINEMAIL:\t jo@example.org\n"
                   "sItE: gopher://a:70/ \n"
                   "Org:\n"
                   "HostAlias: gopher.example.org\r\n"),
              CONF_OK);
    EXPECT_STREQ(config.admin.value(), "Jo Admin");
    EXPECT_STREQ(config.admin_email.value(), "jo@example.org");
    EXPECT_STREQ(config.site.value(), "gopher://a:70/ ");  // only the first colon separates
    EXPECT_STREQ(config.org.value(), "");
    EXPECT_STREQ(config.host_alias.value(), "gopher.example.org");
}

TEST_F(ConfigReaderTest, LastLineOfAKeywordWinsAndTablesKeepEveryLine) {
    ASSERT_EQ(load("Site: one\nSite: two\nIgnore: .bak\nIgnore: .old\n"), CONF_OK);
    EXPECT_STREQ(config.site.value(), "two");
    EXPECT_EQ(config.ext_table.count(), 2);
}

TEST_F(ConfigReaderTest, BackslashContinuesTheValueOnTheNextLine) {
    ASSERT_EQ(load("Abstract: first line\\\nsecond line\\\r\nthird\nSite: s\n"), CONF_OK);
    EXPECT_STREQ(config.abstract.value(), "first line\nsecond line\nthird");
    EXPECT_STREQ(config.site.value(), "s");
}

TEST_F(ConfigReaderTest, ContinuationAtTheEndOfTheFileKeepsItsLineFeed) {
    ASSERT_EQ(load("Abstract: last\\"), CONF_OK);
    EXPECT_STREQ(config.abstract.value(), "last\n");
}

TEST_F(ConfigReaderTest, PhysicalLineLongerThan511CharactersReadsAsSeveral) {
    std::string value(505, 'x');
    ASSERT_EQ(load("Site: " + value + "Org: y\n"), CONF_OK);
    EXPECT_EQ(config.site.value(), value);
    EXPECT_STREQ(config.org.value(), "y");
}

TEST_F(ConfigReaderTest, ContinuationFillsOnlyTheRestOfTheLineBuffer) {
    std::string a(495, 'a');
    // "Abstract: " and 495 characters and the backslash: 506, so 5 more fit.
    ASSERT_EQ(load("Abstract: " + a + "\\\nbbbbbSite: z\n"), CONF_OK);
    EXPECT_EQ(config.abstract.value(), a + "\nbbbbb");
    EXPECT_STREQ(config.site.value(), "z");
}

TEST_F(ConfigReaderTest, IncludedFileIsReadInPlace) {
    std::string inc = dir.write("inc.conf", "Site: included\nOrg: inc\n");
    ASSERT_EQ(load("Site: main\nINCLUDE: " + inc + "\nOrg: main\n"), CONF_OK);
    EXPECT_STREQ(config.site.value(), "included");
    EXPECT_STREQ(config.org.value(), "main");
}

TEST_F(ConfigReaderTest, ContinuationRunsFromAnIncludedFileIntoTheIncludingOne) {
    std::string inc = dir.write("inc.conf", "Abstract: from include\\");
    ASSERT_EQ(load("Include: " + inc + "\nand from main\nSite: s\n"), CONF_OK);
    EXPECT_STREQ(config.abstract.value(), "from include\nand from main");
}

// A chain main -> 1 -> 2 ... -> depth; the deepest file sets Site.
std::string write_chain(const TempDir& dir, int depth) {
    dir.write("level" + std::to_string(depth) + ".conf", "Site: deepest\n");
    for (int i = depth - 1; i >= 1; i--) {
        dir.write("level" + std::to_string(i) + ".conf",
                  "INCLUDE: " + dir.at("level" + std::to_string(i + 1) + ".conf") + "\n");
    }
    return "INCLUDE: " + dir.at("level1.conf") + "\nOrg: back in main\n";
}

TEST_F(ConfigReaderTest, NineLevelsOfIncludeAreRead) {
    ASSERT_EQ(load(write_chain(dir, 9)), CONF_OK) << message;
    EXPECT_STREQ(config.site.value(), "deepest");
    EXPECT_STREQ(config.org.value(), "back in main");
}

TEST_F(ConfigReaderTest, TenthLevelOfIncludeEndsTheProcess) {
    ChildResult r = load_in_child(write_chain(dir, 10));
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.err, "Nesting level too deep for include directive\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(ConfigReaderTest, MainFileThatCannotBeOpenedIsReportedOnStandardOutput) {
    std::string path = dir.at("missing.conf");
    ChildResult r = run_in_child([&] {
        ServerConfig c;
        GDCfromFile(c, path.c_str());
    });
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.out, "Cannot open file '" + path + "'\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ConfigReaderTest, MainFileThatCannotBeReadIsReportedLikeOneThatCannotBeOpened) {
    dir.mkdir("adir");
    ChildResult r = run_in_child([&] {
        ServerConfig c;
        GDCfromFile(c, dir.at("adir").c_str());
    });
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.out, "Cannot open file '" + dir.at("adir") + "'\n");
}

TEST_F(ConfigReaderTest, IncludeThatCannotBeOpenedIsReportedWithItsResolvedPath) {
    ChildResult r = load_in_child("INCLUDE: no-such-menud-test.conf\n");
    EXPECT_TRUE(r.exited_with(255));
    EXPECT_EQ(r.err, "Cannot open file '/opt/lib/gopher/no-such-menud-test.conf'\n");
    EXPECT_EQ(r.out, "");
    r = load_in_child("INCLUDE: " + dir.at("gone.conf") + "\n");
    EXPECT_EQ(r.err, "Cannot open file '" + dir.at("gone.conf") + "'\n");
}

TEST_F(ConfigReaderTest, BadLinesEndTheProcessWithTheirMessage) {
    struct Case {
        const char* text;
        const char* err;
    } cases[] = {
        {"  Site = x\n", "Bad line '  Site = x'\nLine needs a colon\n"},
        {"Site : x\n", "Bad line 'Site '\n"},
        {"  Frobnicate: x\n", "Bad line '  Frobnicate'\n"},
        {"ext: .txt 0 0 text/plain\n", "Bad line 'ext'\nplease upgrade your menud.conf file\n"},
        {"EXT: x\n", "Bad line 'EXT'\nplease upgrade your menud.conf file\n"},
        {"VIEWEXT: .txt 0 0\n", "Bad line 'VIEWEXT'\n"},
        {"Access:\n", "Bad line 'Access'\n"},
        {"AuthItem: nospace\n", "Bad line 'AuthItem'\n"},
        {"AuthScript: nospace\n", "Bad line 'AuthScript'\n"},
        {"AuxConf: onlyapattern\n", "Bad line 'AuxConf'\n"},
        {"Site: fine\nOrg\n", "Bad line 'Org'\nLine needs a colon\n"},
    };
    for (const Case& c : cases) {
        ChildResult r = load_in_child(c.text);
        EXPECT_TRUE(r.exited_with(255)) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
        EXPECT_EQ(r.out, "") << c.text;
    }
}

TEST_F(ConfigReaderTest, ReaderReportsTheFirstErrorWithoutEnding) {
    EXPECT_EQ(load("Site: a\nBogus: b\nOrg: c\n"), CONF_BAD_LINE);
    EXPECT_EQ(message, "Bad line 'Bogus'\n");
    EXPECT_STREQ(config.site.value(), "a");
    EXPECT_FALSE(config.org.has_value());
    EXPECT_EQ(load("no colon here"), CONF_NO_COLON);
    EXPECT_EQ(GDCreadFile(config, nullptr, GDCopenFile, message), CONF_CANNOT_OPEN);
}

TEST_F(ConfigReaderTest, SourcesComeFromTheOpenerGiven) {
    ConfigOpener open = [](const std::string& path) -> std::shared_ptr<ByteSource> {
        if (path == "main") return std::make_shared<BufferSource>("Include: part\nOrg: o\n");
        if (path == "/opt/lib/gopher/part") return std::make_shared<BufferSource>("Site: p\n");
        return nullptr;
    };
    ASSERT_EQ(GDCreadFile(config, "main", open, message), CONF_OK) << message;
    EXPECT_STREQ(config.site.value(), "p");
    EXPECT_STREQ(config.org.value(), "o");
}

TEST_F(ConfigReaderTest, RelativeIncludeIsTakenFromTheIncludeDirectory) {
    TempDir base;
    base.write("part.conf", "Site: from the include directory\n");
    std::string main = dir.write("main.conf", "INCLUDE: part.conf\n");
    ASSERT_EQ(GDCreadFile(config, main.c_str(), GDCopenFile, message, base.path().c_str()), CONF_OK)
        << message;
    EXPECT_STREQ(config.site.value(), "from the include directory");
}

}  // namespace
