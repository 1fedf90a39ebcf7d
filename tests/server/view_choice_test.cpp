/*
 * Checks which view, a content type with an optional language, is settled on for an item or a
 * request. The view_of_item tests build their items in memory. The choose_view tests parse request
 * lines against a temporary data directory, since the answer can depend on what exists there.
 * choose_view may also rewrite the command it is given, so the last test looks at the selector
 * after the call.
 */
#include "server/view_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../io/io_globals_guard.h"
#include "io/byte_source.h"
#include "object/gopher_item.h"
#include "server_globals_guard.h"
#include "support/temp_dir.h"

namespace {

// Views are added in the order of the list, which matters because the first is the fallback. An
// empty language leaves just the type in the view's text.
GopherItem item_with_views(char type,
                           const std::vector<std::pair<const char*, const char*>>& views) {
    GopherItem gs;
    gs.type = type;
    for (const auto& [view, lang] : views) GSaddView(gs, view, lang, 100);
    return gs;
}

TEST(ItemView, TheListedItemGivesItsPreferredOrFirstView) {
    struct Case {
        const char* label;
        GopherItem gs;
        std::string want;
    } cases[] = {
        {"one view", item_with_views('0', {{"application/postscript", ""}}),
         "application/postscript"},
        {"text prefers Text/plain in any case",
         item_with_views('0', {{"application/postscript", ""}, {"text/PLAIN", "En_US"}}),
         "text/PLAIN En_US"},
        {"image prefers exactly image/gif",
         item_with_views('I', {{"image/png", ""}, {"image/gif", ""}}), "image/gif"},
        {"image/GIF is not preferred", item_with_views('I', {{"image/png", ""}, {"image/GIF", ""}}),
         "image/png"},
        {"a menu takes its first view",
         item_with_views('1', {{"application/gopher+-menu", ""}, {"text/plain", ""}}),
         "application/gopher+-menu"},
    };
    for (const Case& c : cases) EXPECT_EQ(view_of_item(c.gs), c.want) << c.label;
}

TEST(ItemView, AnItemWithoutAGopherPlusPartOrViewsHasTheEmptyView) {
    GopherItem plain;
    plain.type = '0';
    EXPECT_EQ(view_of_item(plain), "");
    GopherItem no_views;
    GSsetAdmin(no_views, "someone");
    EXPECT_EQ(view_of_item(no_views), "");
}

TEST(ItemView, ALongViewIsCutToItsRoom) {
    std::string type(300, 't');
    GopherItem gs = item_with_views('9', {{type.c_str(), ""}});
    EXPECT_EQ(view_of_item(gs).size(), static_cast<size_t>(kViewTextMax - 1));
}

// Gives each test a data directory with one file and one subdirectory, and puts the settings back
// afterwards.
class ChooseView : public ::testing::Test {
  protected:
    void SetUp() override {
        dir.write("notes.txt", "text\n");
        dir.mkdir("docs");
        dochroot = 0;
        IoGlobalsGuard::set_data_dir(dir.path().c_str());
    }
    // A parsed request line.
    RequestCmd request(const std::string& line) {
        RequestCmd cmd;
        BufferSource src(line + "\r\n");
        // EXPECT is used because ASSERT works only in functions that return void.
        EXPECT_EQ(CMDfromSource(cmd, src), kCMDok);
        return cmd;
    }
    // As members the guards are built before SetUp runs, so they save the settings before it
    // changes them. Members are destroyed in reverse order, so the directory is removed before the
    // settings come back.
    ServerGlobalsGuard server_guard;
    IoGlobalsGuard io_guard;
    TempDir dir;
};

// The slash after the type may be missing, a range has the view of the file it is cut from, and a
// document id needs no file in the data directory.
TEST_F(ChooseView, PlainRequestsForWhatExistsGetTheirTypesView) {
    struct Case {
        const char* line;
        const char* want;
    } cases[] = {
        {"", "application/gopher-menu"},       {"0/notes.txt", "text/plain"},
        {"0notes.txt", "text/plain"},          {"R0-10-/notes.txt", "text/plain"},
        {"1/docs", "application/gopher-menu"}, {"waisdocid:abc", "Text/plain"},
    };
    for (const Case& c : cases) {
        RequestCmd cmd = request(c.line);
        std::optional<std::string> view = choose_view(cmd, std::nullopt);
        ASSERT_TRUE(view) << c.line;
        EXPECT_EQ(*view, c.want) << c.line;
    }
}

TEST_F(ChooseView, TheViewAskedForWinsExceptForDocumentIds) {
    RequestCmd cmd = request("1/docs\t+text/html");
    EXPECT_EQ(choose_view(cmd, std::string("text/html")), "text/html");
    RequestCmd wais = request("waisdocid:abc\t+text/html");
    EXPECT_EQ(choose_view(wais, std::string("text/html")), "Text/plain");
}

TEST_F(ChooseView, AnHtmlSelectorForADirectoryBecomesAMenuSelector) {
    RequestCmd dir_cmd = request("h/docs");
    EXPECT_EQ(choose_view(dir_cmd, std::nullopt), "text/html");
    // The rewrite happens in the command itself, so a caller must read the selector after
    // choose_view, not before. The view stays text/html although the type is now 1.
    EXPECT_STREQ(dir_cmd.selector(), "1/docs");
    RequestCmd file_cmd = request("h/notes.txt");
    EXPECT_EQ(choose_view(file_cmd, std::nullopt), "text/html");
    EXPECT_STREQ(file_cmd.selector(), "h/notes.txt");
}

}  // namespace
