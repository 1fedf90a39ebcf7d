// The example configuration that administrators start from loads cleanly and means what its
// comments say.
#include <gtest/gtest.h>

#include <string>

#include "config/config_reader.h"
#include "config/server_config.h"
#include "config_test_util.h"

namespace {

// The example file is read anew for each test, so no test depends on what another did to config.
// The read is checked with a fatal assertion; when that fails in SetUp, googletest skips the test
// body, so the bodies can rely on a configuration that was read to the end.
class ExampleConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string path = std::string(MENUD_SOURCE_DIR) + "/examples/menud.conf";
        ASSERT_EQ(GDCreadFile(config, path.c_str(), GDCopenFile, message), CONF_OK) << message;
    }
    ServerConfig config;
    std::string message;
};

TEST_F(ExampleConfig, LoadsWithoutErrorsOrReminders) {
    // What the check writes to standard error while it runs becomes the compared string, so a
    // single reminder line is enough to fail the test.
    EXPECT_EQ(capture_stderr([&] { GDCintegrityCheck(config); }), "");
    EXPECT_STREQ(config.host_alias.value(), "localhost");
    EXPECT_NE(std::string(config.abstract.c_str()).find('\n'), std::string::npos);
    // Settings that name a site's own files are left for the administrator; the ticket key
    // is an example value the file tells to replace, so the example tree's login works.
    EXPECT_EQ(config.access_rules_on, 0);
    EXPECT_STREQ(config.server_pw.value(), "example-only-replace-me");
    // Two kinds of absence are told apart: pids_directory must have no value at all, while
    // log_file must hold one that is the empty string.
    EXPECT_FALSE(config.pids_directory.has_value());
    EXPECT_STREQ(config.log_file.value(), "");
    EXPECT_EQ(config.protected_items.patterns.count(), 1);
    EXPECT_STREQ(GDCauthType(config, "/members/minutes.txt"), "unixfile");
    EXPECT_EQ(config.aux_patterns.count(), 0);
}

// The names index.HTML and photo.JPG mix in capitals, so this also holds the view lookup to
// ignoring letter case.
TEST_F(ExampleConfig, TypesTheFilesOfAModernDataTree) {
    struct Case {
        const char* name;
        char type;
        const char* view;
    } cases[] = {
        {"README.txt", '0', "text/plain"},
        {"notes.md", '0', "text/markdown"},
        {"index.HTML", 'h', "text/html"},
        {"logo.gif", 'g', "image/gif"},
        {"photo.JPG", 'I', "image/jpeg"},
        {"shot.png", 'I', "image/png"},
        {"pic.webp", 'I', "image/webp"},
        {"paper.pdf", '9', "application/pdf"},
        {"paper.ps", '9', "application/postscript"},
        {"talk.mp3", 's', "audio/mpeg"},
        {"tune.flac", 's', "audio/flac"},
        {"old.au", 's', "audio/basic"},
        {"clip.wav", 's', "audio/wav"},
        {"song.ogg", 's', "audio/ogg"},
        {"film.mp4", '9', "video/mp4"},
        {"src.tar", '9', "application/x-tar"},
        {"src.zip", '9', "application/zip"},
        {"src.7z", '9', "application/x-7z-compressed"},
    };
    for (const Case& c : cases) {
        // A fresh pointer for each name keeps the row of the previous name from passing the checks
        // below. The assertion on the return value is fatal because those checks dereference it.
        std::unique_ptr<ExtEntry> row;
        ASSERT_EQ(GDCViewExtension(config, c.name, row), 1) << c.name;
        EXPECT_EQ(row->type, c.type) << c.name;
        // The type is one character and the prefix a string, so 'h' is turned into "h" before the
        // two are compared.
        EXPECT_STREQ(row->prefix.value(), std::string(1, c.type).c_str()) << c.name;
        EXPECT_STREQ(row->view.value(), c.view) << c.name;
    }
}

TEST_F(ExampleConfig, DecodesCompressedFilesWithTheSystemsPrograms) {
    struct Case {
        const char* name;
        const char* program;
    } cases[] = {
        {"a.txt.gz", "/usr/bin/zcat"},
        {"a.txt.Z", "/usr/bin/zcat"},
        {"a.tar.bz2", "/usr/bin/bzcat"},
        {"a.tar.xz", "/usr/bin/xzcat"},
    };
    for (const Case& c : cases) {
        ExtEntry row;
        // This search compares endings case for case, so a.txt.Z needs a row written with a
        // capital Z.
        ASSERT_EQ(EXAcasedSearch(config.ext_table, row, c.name, EXT_DECODER), 1) << c.name;
        EXPECT_STREQ(row.argument.value(), c.program) << c.name;
    }
}

TEST_F(ExampleConfig, HidesEditorAndSystemDebris) {
    for (const char* name : {"notes.txt~", "a.BAK", "core", "core.1234", ".file.swp", "#draft#",
                             ".DS_Store", "Thumbs.db", "lost+found", "x.orig", "x.tmp"}) {
        EXPECT_TRUE(GDCignore(config, name)) << name;
    }
    // These are near misses of the hidden names: score ends in core, core.txt begins like
    // core.1234, and draft# lacks the leading # of #draft#. A plain ending row for core would
    // wrongly hide score.
    for (const char* name : {"score", "core.txt", "notes.txt", "draft#"}) {
        EXPECT_FALSE(GDCignore(config, name)) << name;
    }
}

TEST_F(ExampleConfig, IndexFindsWhatTheSearchesFind) {
    ExtIndex index(config.ext_table);
    for (const char* name :
         {"README.txt", "index.HTML", "photo.JPG", "a.txt.gz",       "a.txt.Z",  "a.tar.xz",
          "notes.txt~", "a.BAK",      "core",      "core.1234",      "#draft#",  ".DS_Store",
          "thumbs.DB",  "lost+found", "score",     "paper.abstract", "form.ask", "mailbox",
          "x.mindex",   "caps.txt",   "robots.txt"}) {
        // Declared inside the loop so that it starts out null for each name: the later test for a
        // found row looks at this pointer, not at a return code.
        std::unique_ptr<ExtEntry> view;
        EXPECT_EQ(index.search(name, EXT_VIEW) != nullptr,
                  GDCViewExtension(config, name, view) == 1)
            << name;
        if (view) {
            EXPECT_STREQ(index.search(name, EXT_VIEW)->view.c_str(), view->view.c_str());
        }
        EXPECT_EQ(index.search(name, EXT_IGNORE) != nullptr, GDCignore(config, name)) << name;
        // One entry can serve both the block and the decoder search, since their return codes are
        // compared and its contents are not read.
        ExtEntry row;
        EXPECT_EQ(index.search(name, EXT_BLOCK) != nullptr,
                  GDCBlockExtension(config, name, row) == 1)
            << name;
        EXPECT_EQ(index.cased_search(name, EXT_DECODER) != nullptr,
                  EXAcasedSearch(config.ext_table, row, name, EXT_DECODER) == 1)
            << name;
    }
}

TEST_F(ExampleConfig, KnowsAbstractAndAskBlocks) {
    ExtEntry row;
    ASSERT_EQ(GDCBlockExtension(config, "paper.abstract", row), 1);
    EXPECT_STREQ(row.argument.value(), "ABSTRACT");
    // The same row is used again, so finding ASK also shows that the second lookup replaced the
    // ABSTRACT of the first.
    ASSERT_EQ(GDCBlockExtension(config, "form.ask", row), 1);
    EXPECT_STREQ(row.argument.value(), "ASK");
}

}  // namespace
