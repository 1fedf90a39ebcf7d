// Typing one entry by its kind and first bytes, and the default views of each item type.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <string>
#include <vector>

#include "publish/directory_scan.h"
#include "scan_fixture.h"

namespace {

class Typing : public ScanTest {
  protected:
    Typing() { EXPECT_EQ(::chdir(tree.path().c_str()), 0); }
    // The entry typed as the scan types it, with its kind as the directory lists it; typed
    // without that kind (the long way) it must come out the same.
    GopherItem typed(const char* name) {
        GopherItem quick = typed_as(name, listed_kind(name));
        GopherItem slow = typed_as(name, DT_UNKNOWN);
        EXPECT_EQ(quick.type, slow.type) << name;
        EXPECT_STREQ(quick.path.c_str(), slow.path.c_str()) << name;
        EXPECT_EQ(quick.ttl, slow.ttl) << name;
        EXPECT_EQ(quick.plus, slow.plus) << name;
        return quick;
    }
    static GopherItem typed_as(const char* name, unsigned char kind) {
        GopherItem gs;
        gs.plus = 1;
        struct stat st;
        Getfiletypes((std::string("/d/") + name).c_str(), name, gs, st, kind);
        return gs;
    }
    // The entry's type in the working directory's listing (DT_UNKNOWN when not listed).
    static unsigned char listed_kind(const char* name) {
        unsigned char kind = DT_UNKNOWN;
        DIR* d = ::opendir(".");
        if (d == nullptr) return kind;
        while (const struct dirent* e = ::readdir(d)) {
            if (std::strcmp(e->d_name, name) == 0) kind = e->d_type;
        }
        ::closedir(d);
        return kind;
    }
};

TEST_F(Typing, FirstBytesDecideTheTypeAndSelectorPrefix) {
    struct Case {
        const char* name;
        std::string bytes;
        char type;
        const char* selector;
    } cases[] = {
        {"text", "hello\n", '0', "0/d/text"},
        {"empty", "", '0', "0/d/empty"},
        {"sound", ".snd\x00\x00\x00\x18", 's', "s/d/sound"},
        {"uu", "begin 644 x.tar\n", '6', "6/d/uu"},
        {"gif", "GIF89a\x01\x00", 'I', "9/d/gif"},
        {"nulgif", std::string("\0GIF89a", 7), '0', "0/d/nulgif"},  // the text ends at the NUL
        {"lategif", "xGIF", '0', "0/d/lategif"},
    };
    for (const Case& c : cases) {
        tree.write(c.name, c.bytes);
        GopherItem gs = typed(c.name);
        EXPECT_EQ(gs.type, c.type) << c.name;
        EXPECT_STREQ(gs.path.c_str(), c.selector) << c.name;
        EXPECT_EQ(gs.plus, 1) << c.name;
    }
}

TEST_F(Typing, DirectoryIsAMenuWithTheCacheTimeAsTtl) {
    tree.mkdir("sub");
    Config->cache_time = 77;
    GopherItem gs = typed("sub");
    EXPECT_EQ(gs.type, '1');
    EXPECT_STREQ(gs.path.c_str(), "1/d/sub");
    EXPECT_EQ(gs.ttl, 77);
}

TEST_F(Typing, EntriesThatCannotBeReadAreTypeThree) {
    ASSERT_EQ(::symlink("nowhere", tree.at("dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.at("fifo").c_str(), 0644), 0);
    for (const char* name : {"missing", "dangling", "fifo"})
        EXPECT_EQ(typed(name).type, '3') << name;
}

// A plain file is typed through one confined open; links are typed as what they lead to,
// the same as the entries they name, and a link out of the tree not at all.
TEST_F(Typing, LinksAreTypedLikeWhatTheyName) {
    tree.write("gif", "GIF89a");
    tree.mkdir("sub");
    ASSERT_EQ(::symlink("gif", tree.at("to_gif").c_str()), 0);
    ASSERT_EQ(::symlink("sub", tree.at("to_sub").c_str()), 0);
    ASSERT_EQ(::symlink("/etc/hosts", tree.at("out").c_str()), 0);
    EXPECT_EQ(typed("to_gif").type, 'I');
    EXPECT_STREQ(typed("to_gif").path.c_str(), "9/d/to_gif");
    EXPECT_EQ(typed("to_sub").type, '1');
    EXPECT_STREQ(typed("to_sub").path.c_str(), "1/d/to_sub");
    EXPECT_EQ(typed("out").type, '3');
}

// An entry that is no longer what the directory listed by the time it is opened (a link or
// a pipe in place of a file or a directory) is typed the long way: a link out of the tree
// is still refused, a pipe never waited on.
TEST_F(Typing, AnEntryReplacedSinceTheListingIsTypedTheLongWay) {
    tree.write("gif", "GIF89a");
    ASSERT_EQ(::symlink("/etc/hosts", tree.at("out").c_str()), 0);
    ASSERT_EQ(::symlink("/etc", tree.at("outdir").c_str()), 0);
    ASSERT_EQ(::symlink("gif", tree.at("to_gif").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.at("fifo").c_str(), 0644), 0);
    for (unsigned char kind : {DT_REG, DT_DIR}) {
        EXPECT_EQ(typed_as("out", kind).type, '3');
        EXPECT_EQ(typed_as("outdir", kind).type, '3');
        EXPECT_EQ(typed_as("fifo", kind).type, '3');
        EXPECT_EQ(typed_as("to_gif", kind).type, 'I');
    }
}

// The status the scan gets with the type is the entry's own, however it was typed.
TEST_F(Typing, TheStatusGivenIsThatOfTheEntry) {
    tree.write("text", "hello\n");
    tree.mkdir("sub");
    ASSERT_EQ(::symlink("text", tree.at("link").c_str()), 0);
    for (const char* name : {"text", "sub", "link"}) {
        struct stat want;
        ASSERT_EQ(::stat(name, &want), 0) << name;
        for (unsigned char kind : {listed_kind(name), static_cast<unsigned char>(DT_UNKNOWN)}) {
            GopherItem gs;
            struct stat got;
            Getfiletypes((std::string("/d/") + name).c_str(), name, gs, got, kind);
            EXPECT_EQ(got.st_ino, want.st_ino) << name;
            EXPECT_EQ(got.st_size, want.st_size) << name;
            EXPECT_EQ(got.st_mtime, want.st_mtime) << name;
        }
    }
    GopherItem gs;
    struct stat none;
    Getfiletypes("/d/missing", "missing", gs, none);
    EXPECT_EQ(none.st_ino, 0u);
    EXPECT_EQ(none.st_size, 0);
}

TEST_F(Typing, UnreadableFileIsTypeThree) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    tree.write("locked", "secret", 0000);
    EXPECT_EQ(typed("locked").type, '3');
}

TEST_F(Typing, DataTreePasswordFileIsTypeThreeUnderAnyName) {
    tree.write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    ASSERT_EQ(::symlink("etc/passwd", tree.at("pw").c_str()), 0);
    EXPECT_EQ(typed("pw").type, '3');
    ASSERT_EQ(::chdir(tree.at("etc").c_str()), 0);
    EXPECT_EQ(typed("passwd").type, '3');
}

TEST(DefaultViews, EachTypeOffersItsViewsInOrder) {
    struct Case {
        char type;
        std::vector<std::string> views;
    } cases[] = {
        {'0', {"Text/plain"}},
        {'1', {"application/gopher-menu", "application/gopher+-menu", "text/html"}},
        {'2', {"application/qi"}},
        {'4', {"application/mac-binhex40"}},
        {'5', {"application/octet-stream"}},
        {'7', {"application/gopher-menu", "application/gopher+-menu"}},
        {'8', {"application/telnet"}},
        {'9', {"application/octet-stream"}},
        {'I', {"image"}},
        {'M', {"multipart/mixed"}},
        {'P', {"application/pdf"}},
        {'T', {"application/tn3270"}},
        {'g', {"image/gif"}},
        {'h', {"text/html"}},
        {'s', {"audio/basic"}},
        {'3', {}},
        {'i', {}},
    };
    for (const Case& c : cases) {
        GopherItem gs;
        gs.type = c.type;
        AddDefaultView(gs, 2048, "Fr");
        std::vector<std::string> got;
        for (int i = 0; i < GSgetNumViews(gs); i++) {
            got.emplace_back(GSgetView(gs, i)->viewtype.c_str());
            EXPECT_STREQ(GSgetView(gs, i)->language.c_str(), "Fr");
        }
        EXPECT_EQ(got, c.views) << c.type;
    }
}

TEST_F(Typing, DefaultViewsUseTheSizeOnlyWhereItMeansSomething) {
    config("LANGUAGE", "En_US");
    for (char type : {'0', '2', '8', 'T'}) {
        GopherItem gs;
        gs.type = type;
        AddDefaultView(gs, 2048, nullptr);
        ASSERT_EQ(GSgetNumViews(gs), 1);
        EXPECT_STREQ(GSgetView(gs, 0)->language.c_str(), "En_US") << type;
        EXPECT_STREQ(GSgetView(gs, 0)->size.c_str(), type == '0' ? "2k" : ".0k") << type;
    }
}

}  // namespace
