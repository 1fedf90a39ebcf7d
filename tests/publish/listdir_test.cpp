// Directory requests: plain and Gopher+ menus, attribute filters, the modes a view asks for,
// and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "listdir_fixture.h"
#include "publish/menu_request.h"

namespace {

using Listdir = ListdirTest;

constexpr time_t kWhen = 1700000000;  // a fixed modification time for byte-exact listings

TEST_F(Listdir, PlainMenuIsEveryItemLineThenTheEndLine) {
    tree.write("a.txt", "hello\n");
    tree.mkdir("sub");
    std::string menu = line('0', "a.txt", "0/a.txt") + line('1', "sub", "1/sub");
    EXPECT_EQ(reply("/"), menu + ".\r\n");
    // A Gopher+ client asking for the plain view gets the same lines after the header.
    EXPECT_EQ(reply("/", 1, "application/gopher-menu"), "+-1\r\n" + menu + ".\r\n");
    // Without a view, a Gopher+ request still gets the plain form; only the header differs.
    EXPECT_EQ(reply("/", 1), "+-1\r\n" + menu + ".\r\n");
}

TEST_F(Listdir, GplusMenuListsEveryAttributeOfEveryItem) {
    config("ADMIN", "Ann");
    config("ADMINEMAIL", "ann@example.org");
    // The modification time is part of the reply, so it is fixed to make the whole text
    // predictable.
    set_mtime(tree.write("a.txt", "hello\n"), kWhen);
    std::string expected =
        "+-1\r\n+INFO: " + line('0', "a.txt", "0/a.txt") +
        "+ADMIN:\r\n Admin: Ann <ann@example.org>\r\n Mod-Date: " + GSmodDateText(kWhen) +
        "\r\n+VIEWS:\r\n Text/plain: <.0k>\r\n.\r\n";
    EXPECT_EQ(reply("/", 1, "application/gopher+-menu"), expected);
}

// A filter without any "+" yields an empty list of names, which means no attributes rather than
// all of them. +INFO is sent in every case, since it carries the item itself.
TEST_F(Listdir, AttributeFilterSendsOnlyTheNamedAttributes) {
    tree.write("a.txt", "hello\n");
    struct Case {
        const char* filter;
        bool admin;
        bool views;
    } cases[] = {
        {"+VIEWS", false, true},
        {"+ADMIN", true, false},
        {"+ADMIN+VIEWS", true, true},
        {"VIEWS", false, false},  // no "+": the list is empty
    };
    for (const Case& c : cases) {
        std::string got = reply("/", 1, "application/gopher+-menu", c.filter);
        EXPECT_EQ(got.rfind("+-1\r\n+INFO: 0a.txt\t", 0), 0u) << c.filter << got;
        EXPECT_EQ(got.find("+ADMIN:") != std::string::npos, c.admin) << c.filter;
        EXPECT_EQ(got.find("+VIEWS:") != std::string::npos, c.views) << c.filter;
        EXPECT_EQ(got.substr(got.size() - 3), ".\r\n") << c.filter;
    }
}

// The result says whether a filter was given, apart from how many names it holds: "ABSTRACT" is a
// filter with no names, an empty text is no filter. Text before the first "+" is dropped and empty
// pieces are skipped, so "+A++B+" gives A and B.
TEST(SplitAttrFilter, EachTextAfterAPlusIsOneName) {
    struct Case {
        const char* text;
        bool filtered;
        std::vector<std::string> names;
    } cases[] = {
        {"+ABSTRACT+ADMIN", true, {"ABSTRACT", "ADMIN"}},
        {"ABSTRACT", true, {}},
        {"x+VIEWS", true, {"VIEWS"}},
        {"+A++B+", true, {"A", "B"}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        // The function takes writable text, so each case works on its own copy and not on the
        // literal.
        std::string text = c.text;
        AttrFilter names;
        EXPECT_EQ(split_attr_filter(text.data(), names), c.filtered) << c.text;
        std::vector<std::string> got;
        for (int i = 0; i < names.count(); i++) got.emplace_back(names[i].c_str());
        EXPECT_EQ(got, c.names) << c.text;
    }
    AttrFilter names;
    EXPECT_FALSE(split_attr_filter(nullptr, names));
}

TEST(SplitAttrFilter, KeepsAtMostTheBoundOfNames) {
    std::string text;
    // Five names more than fit. The numbering shows which ones are kept: the last must be the
    // bound minus one, so the surplus is cut from the end.
    for (int i = 0; i < kFilterNamesMax + 5; i++) text += "+N" + std::to_string(i);
    AttrFilter names;
    ASSERT_TRUE(split_attr_filter(text.data(), names));
    ASSERT_EQ(names.count(), kFilterNamesMax);
    EXPECT_STREQ(names[kFilterNamesMax - 1].c_str(),
                 ("N" + std::to_string(kFilterNamesMax - 1)).c_str());
}

// Text after the view's name, such as the language "En_US", does not change the form. No view and
// views without a menu form of their own give the plain one.
TEST(MenuMode, TheViewsPrefixChoosesTheForm) {
    struct Case {
        const char* view;
        MenuMode mode;
    } cases[] = {
        {nullptr, MenuMode::kPlain},
        {"application/gopher-menu", MenuMode::kPlain},
        {"application/gopher+-menu", MenuMode::kGplus},
        {"application/gopher+-menu En_US", MenuMode::kGplus},
        {"text/html", MenuMode::kHtml},
        {"Text/html", MenuMode::kPlain},  // case counts
        {"Directory/recursive", MenuMode::kRecursive},
        {"Directory+/recursive", MenuMode::kRecursive},
        {"text/plain", MenuMode::kPlain},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu_mode(c.view), c.mode) << (c.view != nullptr ? c.view : "none");
}

TEST_F(Listdir, DirectoryThatCannotBeEnteredIsAnErrorReply) {
    tree.write("file", "x\n");
    // One path does not exist and the other is a regular file; both get the same message.
    for (const char* dir : {"/nope", "/file"}) {
        std::string got = reply(dir);
        std::string message = std::string("- Cannot access directory '") + dir + "'";
        EXPECT_NE(got.find(message), std::string::npos) << got;
        // Every menu line carries the server's host name, so its absence shows that no item was
        // sent.
        EXPECT_EQ(got.find("me.example"), std::string::npos) << got;
    }
}

TEST_F(Listdir, PathsAreTakenFromTheDataRoot) {
    tree.mkdir("sub");
    tree.write("sub/in.txt", "x\n");
    std::string sub = line('0', "in.txt", "0/sub/in.txt") + ".\r\n";
    // With or without the leading slash the path means the same directory, and the selectors in
    // the menu come out the same.
    EXPECT_EQ(reply("sub"), sub);
    EXPECT_EQ(reply("/sub"), sub);
    // Climbing above the root stays at the root.
    EXPECT_EQ(reply("/../.."), line('1', "sub", "1/sub") + ".\r\n");
}

TEST_F(Listdir, RefusedBrowsingIsAnErrorReplyAndSendsNoMenu) {
    tree.write("a.txt", "hello\n");
    // Caching is on so that a scan made before the access check would be noticed by the .cache
    // file it could leave behind.
    Config->caching = 1;
    config("BUMMERMSG", "Go away please");
    config("ACCESS", "default !b");
    std::string got = reply("/");
    EXPECT_NE(got.find("Go away please"), std::string::npos) << got;
    EXPECT_EQ(got.find("a.txt"), std::string::npos) << got;
    EXPECT_FALSE(exists(".cache"));
}

TEST_F(Listdir, TooManyServersIsAnErrorReply) {
    tree.write("a.txt", "hello\n");
    config("ACCESS", "default 3");
    NUMmenuds = 5;
    std::string got = reply("/");
    EXPECT_NE(got.find("Sorry, too busy right now.."), std::string::npos) << got;
    EXPECT_EQ(got.find("a.txt"), std::string::npos) << got;
    // A count equal to the limit is still served: with "default 3", 5 is refused and 3 is not.
    NUMmenuds = 3;
    EXPECT_EQ(reply("/"), line('0', "a.txt", "0/a.txt") + ".\r\n");
}

TEST_F(Listdir, TheTicketPrefixesEverySelectorOfABuiltMenu) {
    tree.write("a.txt", "hello\n");
    Gticket.set("*bob ABC ");
    // The ticket goes between the tab and the selector with its trailing blank, which separates it
    // from "0/a.txt". The title before the tab is unchanged.
    EXPECT_EQ(reply("/"), "0a.txt\t*bob ABC 0/a.txt\tme.example\t7070\t+\r\n.\r\n");
}

}  // namespace
