// The menu of a directory of the data tree: which entries appear, their types, selectors and
// titles, views grouped into one item, blocks and placeholders, side files, link files with
// domain rules, the order, Gopher+ attributes, the cache read back, and the errors.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "io/request_cmd.h"
#include "object/wire_text.h"
#include "publish/directory_scan.h"
#include "publish/menu_cache.h"
#include "scan_fixture.h"

namespace {

using Titles = std::vector<std::string>;

// The entry names of a directory in the order a scan reads them.
std::vector<std::string> listing_order(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    // An unopenable directory gives an empty list, for which listed_before answers false.
    if (d == nullptr) return names;
    while (const struct dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

// True when a comes before b in the directory.
bool listed_before(const std::string& dir, const std::string& a, const std::string& b) {
    // The order readdir gives depends on the file system. Tests whose result depends on which of
    // two files is read first ask here instead of assuming an order.
    std::vector<std::string> names = listing_order(dir);
    return std::find(names.begin(), names.end(), a) < std::find(names.begin(), names.end(), b);
}

// What the peer of a socket pair received (the socket itself is closed by the reply).
std::string received(int peer) {
    std::string out;
    char buf[512];
    ssize_t n;
    // Takes what is already queued without waiting, so the reply must have been written before the
    // call. The loop ends when the queue is empty or the other end has closed.
    while ((n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// One end, fd[0], is given to the code under test as the client's connection, and the test reads
// the reply from fd[1].
struct SocketPair {
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~SocketPair() {
        ::close(fd[1]);
        // An error reply closes the descriptor it was given, so fd[0] is closed here only if it is
        // still open.
        if (::fcntl(fd[0], F_GETFD) != -1) ::close(fd[0]);
    }
    int fd[2] = {-1, -1};
};

class Scan : public ScanTest {};

TEST_F(Scan, HiddenIgnoredAndCacheNamesNeverAppear) {
    // The ending is compared without regard to case, so it also hides x.BAK below.
    config("IGNORE", ".bak");
    config("IGNORE_PATT", "^core$");
    tree.write("a.txt", "text\n");
    // The file itself is hidden, but its contents are read as links, which puts "Linked" in the
    // menu.
    tree.write(".Links", "Name=Linked\nType=1\nPath=/elsewhere\nHost=far.example\nPort=70\n");
    tree.write(".cache", "cached menu\n");
    // Caching is off in this fixture, so the stale item in this cache must not replace the scan.
    tree.write(".cache+", "+INFO: 0Stale\t0/s\th\t70\t+\r\n");
    // A name beginning with .cache is not read as a link file, although other dot files are.
    tree.write(".cachefoo", "Name=NotALink\nPath=/bad\n");
    tree.write(".cap/a.txt", "# nothing\n");
    // A hidden directory is neither listed nor searched for link files.
    tree.write(".dotdir/.Links", "Name=Nested\nPath=/n\n");
    tree.write("core", "dump");
    tree.write("score", "kept: the pattern is anchored");
    tree.write("x.BAK", "old");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"Linked", "a.txt", "score"}));
}

TEST_F(Scan, PlainEntriesGetTypeSelectorTitleHostAndPort) {
    tree.write("docs/a", "text\n");
    tree.mkdir("docs/sub");
    std::unique_ptr<GopherMenu> gd = scan("/docs", 0);
    ASSERT_NE(gd, nullptr);
    ASSERT_EQ(gd->count(), 2);
    const GopherItem* a = item(*gd, "0/docs/a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->type, '0');
    EXPECT_STREQ(a->path.c_str(), "0/docs/a");
    EXPECT_STREQ(a->title.c_str(), "a");
    EXPECT_STREQ(a->host.c_str(), kScanHost);
    EXPECT_EQ(a->port, kScanPort);
    // The item is marked as having Gopher+ information even though this menu was asked for without
    // it.
    EXPECT_EQ(a->plus, 1);
    const GopherItem* sub = item(*gd, "1/docs/sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->type, '1');
    // A directory item carries the configured cache lifetime.
    EXPECT_EQ(sub->ttl, Config->cache_time);
}

TEST_F(Scan, DataTreePasswordFileIsNeverListed) {
    tree.write("etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
    tree.write("etc/group", "root:x:0:\n");
    // A second name for the same file: leaving out the name "passwd" alone would still list it as
    // pw.
    ASSERT_EQ(::symlink("etc/passwd", tree.at("pw").c_str()), 0);
    std::unique_ptr<GopherMenu> etc = scan("/etc");
    ASSERT_NE(etc, nullptr);
    EXPECT_EQ(titles(*etc), (Titles{"group"}));
    std::unique_ptr<GopherMenu> root = scan("/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(titles(*root), (Titles{"etc"}));
}

TEST_F(Scan, EntriesThatCannotBeReadAreLeftOut) {
    tree.write("good", "x");
    ASSERT_EQ(::symlink("nowhere", tree.at("dangling").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a scan that tried to
    // look into it could hang.
    ASSERT_EQ(::mkfifo(tree.at("fifo").c_str(), 0644), 0);
    // Root can read a file of mode 0000, so this entry is made only for other users.
    if (::geteuid() != 0) tree.write("locked", "x", 0000);
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"good"}));
}

TEST_F(Scan, ViewsOfOneDocumentBecomeOneItem) {
    // The default language, used by the .txt view below because its line names none. The .ps line
    // names En_US and keeps it.
    config("LANGUAGE", "Fr");
    config("VIEWEXT", ".txt 0 0 text/plain");
    config("VIEWEXT", ".ps 9 9 application/postscript En_US");
    tree.write("docs/paper.txt", std::string(100, 't'));
    tree.write("docs/paper.ps", std::string(3000, 'p'));
    tree.write("docs/notes.txt", "n");
    std::unique_ptr<GopherMenu> gd = scan("/docs");
    ASSERT_NE(gd, nullptr);
    // With two views the item is titled by the common name, "paper". A document with a single view
    // keeps its full file name as title, though its selector loses the ending.
    EXPECT_EQ(titles(*gd), (Titles{"notes.txt", "paper"}));

    // The view read first gives the item its type, the first character of its selector and the
    // first place among the views, so the expected values follow the directory order.
    bool txt_first = listed_before(tree.at("docs"), "paper.txt", "paper.ps");
    // The search ignores the selector's first character, so this finds the item whether it begins
    // with 0 or 9.
    const GopherItem* paper = item(*gd, "0/docs/paper");
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->type, txt_first ? '0' : '9');
    EXPECT_STREQ(paper->path.c_str(), txt_first ? "0/docs/paper" : "9/docs/paper");
    std::vector<std::string> expect{"text/plain|Fr|.1k", "application/postscript|En_US|3k"};
    if (!txt_first) std::reverse(expect.begin(), expect.end());
    EXPECT_EQ(views(*paper), expect);

    const GopherItem* notes = item(*gd, "0/docs/notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_STREQ(notes->path.c_str(), "0/docs/notes");
}

TEST_F(Scan, PlainMenusCarryNoGopherPlusAttributes) {
    config("VIEWEXT", ".txt 0 0 text/plain");
    tree.write("a.txt", "a");
    tree.write("b", "b");
    std::unique_ptr<GopherMenu> gd = scan("/", 0);
    ASSERT_NE(gd, nullptr);
    // The view ending still applies to a.txt in a plain scan, but no view, administrator or date
    // is attached.
    for (int i = 0; i < gd->count(); i++) {
        EXPECT_EQ(GSgetNumViews((*gd)[i]), 0) << i;
        EXPECT_EQ(GSgetAdmin((*gd)[i]), nullptr) << i;
        EXPECT_EQ(GSgetModDate((*gd)[i]), nullptr) << i;
    }
}

TEST_F(Scan, MultiIndexViewIsNoGopherPlusItem) {
    config("VIEWEXT", ".mindex 7 7 application/gopher+-menu");
    tree.write("all.mindex", "host 70 /\n");
    tree.write("plain", "x");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    const GopherItem* all = item(*gd, "7/all");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->type, '7');
    // The multi-index item alone loses the Gopher+ mark. The ordinary file beside it keeps it.
    EXPECT_EQ(all->plus, 0);
    EXPECT_EQ(item(*gd, "0/plain")->plus, 1);
}

TEST_F(Scan, BlockFileJoinsItsDocumentInEitherOrder) {
    config("BLOCKEXT", ".abstract ABSTRACT");
    tree.write("paper", "the paper\n");
    tree.write("paper.abstract", "what it says\n");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    ASSERT_EQ(gd->count(), 1);
    const GopherItem& paper = (*gd)[0];
    EXPECT_EQ(paper.type, '0');
    // The selector is the document's in either order, even when the block was read first and gave
    // the title.
    EXPECT_STREQ(paper.path.c_str(), "0/paper");
    // A block read first holds the place, and its title stays.
    bool block_first = listed_before(tree.path(), "paper.abstract", "paper");
    EXPECT_STREQ(paper.title.c_str(), block_first ? "paper.abstract" : "paper");
    const AttrBlock* abs = GSfindBlock(paper, "ABSTRACT");
    ASSERT_NE(abs, nullptr);
    EXPECT_EQ(abs->kind, BLOCK_FILE);
    // The block names its file from the data root; it is read through the confined openers.
    EXPECT_STREQ(abs->content.file.c_str(), "/paper.abstract");
}

TEST_F(Scan, BlockWithoutItsDocumentIsAnErrorLine) {
    config("BLOCKEXT", ".abstract ABSTRACT");
    tree.write("orphan.abstract", "nothing to describe\n");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    ASSERT_EQ(gd->count(), 1);
    // Type 0, the number and not the character '0', marks a place that a block opened and no
    // document filled. Its menu line is then written with the error type 3.
    EXPECT_EQ((*gd)[0].type, 0);
    // Sixteen characters are the type and the 15 of the file name.
    EXPECT_EQ(GSmenuLine((*gd)[0], nullptr).substr(0, 16), "3orphan.abstract");
}

TEST_F(Scan, AskBlockMarksTheItem) {
    config("BLOCKEXT", ".ask ASK");
    tree.write("form", "#!/bin/sh\n");
    tree.write("form.ask", "Ask: Name?\n");
    // The ask mark must be set in plain menus too, whereas the block itself is attached only when
    // Gopher+ attributes are wanted.
    for (int gplus : {1, 0}) {
        std::unique_ptr<GopherMenu> gd = scan("/", gplus);
        ASSERT_NE(gd, nullptr);
        ASSERT_EQ(gd->count(), 1);
        EXPECT_EQ((*gd)[0].ask, 1) << gplus;
        EXPECT_EQ(GSfindBlock((*gd)[0], "ASK") != nullptr, gplus == 1);
    }
}

TEST_F(Scan, SideFilesRetitleRenumberOrHide) {
    tree.write("old.txt", "old");
    tree.write("notes.txt", "notes");
    tree.write("search", "s");
    // A type of "-" takes the file out of the menu.
    tree.write(".cap/old.txt", "Type=-\n");
    // The # line is skipped. Numb=1 places the item ahead of unnumbered ones, and Abstract becomes
    // a block of the item.
    tree.write(".cap/notes.txt", "# retitled\nName=Old notes\nNumb=1\nAbstract=About it\n");
    tree.write(".cap/search", "Type=7\n");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"Old notes", "search"}));
    const GopherItem* notes = item(*gd, "0/notes.txt");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->num, 1);
    EXPECT_NE(GSfindBlock(*notes, "ABSTRACT"), nullptr);
    // The lookup ignores the first character, so the whole selector is compared to show that
    // Type=7 changed it from 0 to 7.
    EXPECT_STREQ(item(*gd, "7/search")->path.c_str(), "7/search");
}

// Side files are looked up in the names ".cap" listed; one reached through a symbolic link is
// applied only when the link stays inside the tree, and one that is no regular file is none.
TEST_F(Scan, SideFilesThroughLinksStayInsideTheTree) {
    TempDir outside;
    outside.write("side", "Name=From outside\n");
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
        tree.write(std::string("d/") + name, "x");
    tree.write("sides/a", "Name=Linked side\n");
    tree.write("d/.cap/d.txt", "Name=Plain side\n");
    // The target is relative to d/.cap, so two steps up reach the data root and the side file
    // stays inside the tree.
    ASSERT_EQ(::symlink("../../sides/a", tree.at("d/.cap/a.txt").c_str()), 0);
    // This target is in another temporary directory, so b.txt must keep its own name.
    ASSERT_EQ(::symlink(outside.at("side").c_str(), tree.at("d/.cap/b.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo(tree.at("d/.cap/c.txt").c_str(), 0644), 0);
    std::unique_ptr<GopherMenu> gd = scan("/d");
    ASSERT_NE(gd, nullptr);
    // The two applied side files give titles with capitals, which sort ahead of the lower-case
    // file names in byte order.
    EXPECT_EQ(titles(*gd), (Titles{"Linked side", "Plain side", "b.txt", "c.txt"}));

    // A ".cap" that is itself a link into the tree serves its directory.
    tree.write("e/e.txt", "x");
    tree.write("shared/e.txt", "Name=Shared side\n");
    // Here the link is the .cap directory itself. Its target is relative to e and so names the
    // shared directory at the data root.
    ASSERT_EQ(::symlink("../shared", tree.at("e/.cap").c_str()), 0);
    gd = scan("/e");
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"Shared side"}));
}

TEST_F(Scan, LinkFilesOverlayRemoveAndAdd) {
    tree.write("sub/a.txt", "a");
    tree.write("sub/gone.txt", "g");
    // An empty line ends each record. Paths beginning with ./ or ~/ name entries of this
    // directory: the first record changes a.txt, the second removes gone.txt with Type=X, and the
    // third adds an item on another host.
    tree.write("sub/.Links",
               "Name=Renamed\nPath=./a.txt\nNumb=1\n\n"
               "Type=X\nPath=~/gone.txt\n\n"
               "Name=Remote\nType=1\nPath=/x\nHost=far.example\nPort=70\n");
    ScanNotes notes;
    std::unique_ptr<GopherMenu> gd = scan("/sub", 1, &notes);
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"Renamed", "Remote"}));
    EXPECT_STREQ((*gd)[0].path.c_str(), "0/sub/a.txt");
    // The record for a.txt gave no host, so the item keeps the one from the scan.
    EXPECT_STREQ((*gd)[0].host.c_str(), kScanHost);
    EXPECT_STREQ((*gd)[1].host.c_str(), "far.example");
    EXPECT_EQ(notes.domain_evaluated, 0);
    EXPECT_EQ(notes.from_cache, 0);
}

TEST_F(Scan, DomainRulesSeeTheClientsName) {
    // The rule compares the end of the client's name without regard to case, so gw.EXAMPLE.org
    // matches .example.org. A record without a rule is shown to all clients.
    tree.write(".Links",
               "Name=Local\nPath=/l\nHost=h\nDomain=.example.org\n\n"
               "Name=Everyone\nPath=/e\nHost=h\n");
    struct Case {
        const char* peer;
        Titles titles;
    } cases[] = {
        {"gw.EXAMPLE.org", {"Everyone", "Local"}},
        {"x.other.net", {"Everyone"}},
        {"192.0.2.7", {"Everyone"}},  // an unconfirmed name is the dotted address
    };
    for (const Case& c : cases) {
        // The scan reads the client's name from a process-wide setting, so it must be set before
        // each scan.
        set_peer(c.peer);
        ScanNotes notes;
        std::unique_ptr<GopherMenu> gd = scan("/", 1, &notes);
        ASSERT_NE(gd, nullptr);
        EXPECT_EQ(titles(*gd), c.titles) << c.peer;
        // The mark is set even when the rule did not match: the menu depends on the client either
        // way, and a cached copy would be wrong for others.
        EXPECT_EQ(notes.domain_evaluated, 1) << "a menu for one client is not cached";
    }
}

TEST_F(Scan, SortsByNumberThenTitleInByteOrder) {
    for (const char* name : {"zeta", "omega", "B", "a", "c", "last"}) tree.write(name, "x");
    tree.write(".cap/zeta", "Numb=1\n");
    tree.write(".cap/omega", "Numb=2\n");
    // A negative number does not put the item ahead of 1 and 2. It stays behind the unnumbered
    // names, where its title would place it too.
    tree.write(".cap/last", "Numb=-1\n");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    // Positive numbers come first in rising order, then the unnumbered titles. Byte order puts B
    // (66) before a (97).
    EXPECT_EQ(titles(*gd), (Titles{"zeta", "omega", "B", "a", "c", "last"}));
}

TEST_F(Scan, GopherPlusItemsGetAdministratorDateAndDefaultViews) {
    config("ADMIN", "Ann Admin");
    config("ADMINEMAIL", "ann@example.org");
    config("LANGUAGE", "En_US");
    const time_t when = 1000000000;
    tree.write("f", std::string(2048, 'f'));
    // A fixed time makes the expected modification date independent of when the test runs.
    set_mtime(tree.at("f"), when);
    tree.write("own", "o");
    // The side file's administrator replaces the one put together from ADMIN and ADMINEMAIL.
    tree.write(".cap/own", "Admin=Bo <bo@x>\n");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    const GopherItem* f = item(*gd, "0/f");
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(GSgetAdmin(*f), "Ann Admin <ann@example.org>");
    EXPECT_EQ(std::string(GSgetModDate(*f)), GSmodDateText(when));
    // No view ending is configured, so the item gets one default view with the configured language
    // and the size: 2048 bytes are 2k.
    EXPECT_EQ(views(*f), (std::vector<std::string>{"Text/plain|En_US|2k"}));
    EXPECT_STREQ(GSgetAdmin(*item(*gd, "0/own")), "Bo <bo@x>");
}

TEST_F(Scan, DirectoriesOfferTheirCachesAsViews) {
    config("LANGUAGE", "En_US");
    const time_t when = 1100000000;
    tree.mkdir("sub");
    tree.mkdir("bare");
    // Only the plain menu cache exists, so the other two views are offered with size .0k.
    tree.write("sub/.cache", std::string(50, 'c'));
    set_mtime(tree.at("sub/.cache"), when);
    Config->caching = 1;
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    const GopherItem* sub = item(*gd, "1/sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(views(*sub), (std::vector<std::string>{"application/gopher-menu|En_US|.1k",
                                                     "application/gopher+-menu|En_US|.0k",
                                                     "text/html|En_US|.0k"}));
    // The directory's date is that of its cache file, which was set above.
    EXPECT_EQ(std::string(GSgetModDate(*sub)), GSmodDateText(when));
    // A directory without any cache still offers all three views.
    EXPECT_EQ(GSgetNumViews(*item(*gd, "1/bare")), 3);

    Config->caching = 0;
    gd = scan("/");
    ASSERT_NE(gd, nullptr);
    // Without caching the three views remain. Only the view type is compared here, its 23
    // characters and the bar.
    std::vector<std::string> plain = views(*item(*gd, "1/sub"));
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].substr(0, 24), "application/gopher-menu|");
}

TEST_F(Scan, CompressedFileIsListedWithoutTheDecoderEnding) {
    config("DECODER", ".Z /usr/bin/zcat");
    config("VIEWEXT", ".txt 0 0 text/plain");
    // Two endings come off in turn: .Z names the decoder, then .txt gives the view. The title
    // loses only .Z, while the selector loses both.
    tree.write("x.txt.Z", "compressed");
    // Endings of decoders are compared with case, so .z is part of an ordinary name.
    tree.write("y.z", "the ending's case differs");
    std::unique_ptr<GopherMenu> gd = scan("/");
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"x.txt", "y.z"}));
    EXPECT_STREQ(item(*gd, "0/x")->path.c_str(), "0/x");
    EXPECT_EQ(views(*item(*gd, "0/x")).at(0).substr(0, 11), "text/plain|");
    EXPECT_STREQ(item(*gd, "0/y.z")->path.c_str(), "0/y.z");
}

TEST_F(Scan, FreshGopherPlusCacheReplacesTheScan) {
    Config->caching = 1;
    GopherMenu cached;
    GopherItem gs;
    gs.type = '0';
    gs.title.set("Cached");
    gs.path.set("0/c/cached");
    gs.host.set(kScanHost);
    gs.port = kScanPort;
    gs.plus = 1;
    GDaddGS(cached, gs);
    tree.mkdir("c");
    int fd = ::open(tree.at("c/.cache+").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The marker goes into the file before the menu, so the cache is laid out as marker first,
    // then Gopher+ records.
    std::string marker = menu_cache_marker();
    ASSERT_EQ(::write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    ASSERT_EQ(GDplustoNet(cached, fd, nullptr, nullptr), 0);
    ::close(fd);
    // This file tells the two sources apart: it appears only if the directory is really scanned.
    tree.write("c/new.txt", "written after the cache");

    ScanNotes notes;
    std::unique_ptr<GopherMenu> gd = scan("/c", 1, &notes);
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"Cached"}));
    EXPECT_EQ(notes.from_cache, 1);

    // The age is judged by the file's modification time, so setting it back an hour makes the
    // cache stale without waiting. The scan then finds new.txt.
    set_mtime(tree.at("c/.cache+"), std::time(nullptr) - 3600);
    ScanNotes stale;
    gd = scan("/c", 1, &stale);
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"new.txt"}));
    EXPECT_EQ(stale.from_cache, 0);
}

TEST_F(Scan, WorkingDirectoryIsTheScannedDirectoryAfterwards) {
    tree.mkdir("docs");
    // The scan changes the working directory of the whole process, and callers may use relative
    // names afterwards.
    ASSERT_NE(scan("/docs"), nullptr);
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // getcwd gives a path without symbolic links, but the temporary directory may have been named
    // through one, so the expected path is resolved first. The result is allocated by realpath and
    // must be freed.
    char* real = ::realpath(tree.at("docs").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_STREQ(cwd, real);
    std::free(real);
}

TEST_F(Scan, DirectoryIsTakenFromTheDataRootNotTheWorkingDirectory) {
    tree.write("docs/a.txt", "a");
    // From here a relative "docs" would mean docs/docs, which does not exist. The scan must start
    // from the data root instead.
    ASSERT_EQ(::chdir(tree.at("docs").c_str()), 0);
    std::unique_ptr<GopherMenu> gd = scan("docs");
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{"a.txt"}));
    // The selector has the slash that the requested name lacked.
    EXPECT_STREQ((*gd)[0].path.c_str(), "0/docs/a.txt");
}

TEST_F(Scan, MissingDirectoryGivesNoMenuAndNoMessage) {
    SocketPair sp;
    EXPECT_EQ(GDfromUFS("/nope", sp.fd[0], 1), nullptr);
    // An open connection and no output leave the caller free to answer in its own way.
    EXPECT_NE(::fcntl(sp.fd[0], F_GETFD), -1) << "the connection stays open";
    EXPECT_EQ(received(sp.fd[1]), "");
}

TEST_F(Scan, UnreadableDirectoryIsReportedToTheClient) {
    // Root ignores the read permission, so the failure could not be produced.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
    tree.mkdir("shut");
    // Mode 0111 lets the process enter the directory but not read its names, which differs from a
    // missing directory and is reported.
    ASSERT_EQ(::chmod(tree.at("shut").c_str(), 0111), 0);
    SocketPair sp;
    EXPECT_EQ(GDfromUFS("/shut", sp.fd[0], 0), nullptr);
    EXPECT_NE(received(sp.fd[1]).find("Cannot access directory '/shut'"), std::string::npos);
    ::chmod(tree.at("shut").c_str(), 0755);
}

TEST_F(Scan, FileNamesWithLineCharactersMakeWellFormedMenuLines) {
    tree.write("tab\there", "x");
    tree.write("cr\rname", "x");
    std::unique_ptr<GopherMenu> gd = scan("/", 0);
    ASSERT_NE(gd, nullptr);
    ASSERT_EQ(gd->count(), 2);
    for (int i = 0; i < gd->count(); i++) {
        std::string line = GSmenuLine((*gd)[i], nullptr);
        // A tab left in a name would add a field, and clients would read the wrong selector, host
        // and port.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4) << line;  // 4 fields and "+"
        // The first CR must be the one of the closing CR LF, two characters from the end. One from
        // the file name would end the line early.
        EXPECT_EQ(line.find('\r'), line.size() - 2) << line;
    }
}

class Selstr : public ScanTest {
  protected:
    RequestCmd request(const char* selector) {
        RequestCmd cmd;
        cmd.set_selector(selector);
        return cmd;
    }
};

TEST_F(Selstr, GivesTheMenuThatListsTheRequestedItem) {
    tree.write("docs/a.txt", "a");
    tree.write("docs/b.txt", "b");
    // Both spellings, with and without the slash after the type character, must lead to the same
    // directory.
    for (const char* sel : {"0/docs/a.txt", "0docs/a.txt"}) {
        std::unique_ptr<GopherMenu> gd = GDfromSelstr(request(sel), -1);
        ASSERT_NE(gd, nullptr) << sel;
        EXPECT_EQ(titles(*gd), (Titles{"a.txt", "b.txt"}));
        EXPECT_GE(GDSearch(gd.get(), "0/docs/a.txt"), 0);
        ASSERT_GT(GSgetNumViews((*gd)[0]), 0) << "Gopher+ attributes are always given";
    }
}

// An item's full Gopher+ record, as item information sends it.
std::string record_of(const GopherItem& gs) {
    SocketPair sp;
    // Nothing reads the other end until this returns, so the record has to fit in the socket's
    // buffer.
    EXPECT_EQ(GSplustoNet(gs, sp.fd[0], nullptr, ""), 0);
    return received(sp.fd[1]);
}

// Looking one item up types only the entries whose names lead to it, unless a link file or
// a side file could list an item under any name: either way the item found, with all its
// attributes, is the one the whole menu lists.
TEST_F(Selstr, LookupFindsTheItemTheWholeMenuLists) {
    config("VIEWEXT", ".txt 0 0 text/plain");
    config("VIEWEXT", ".ps 9 9 application/postscript En_US");
    config("BLOCKEXT", ".abstract ABSTRACT");
    config("DECODER", ".Z /usr/bin/zcat");
    tree.write("d/paper.txt", "text\n");
    tree.write("d/paper.ps", "%!PS\n");
    tree.write("d/paper.abstract", "About the paper.\n");
    tree.write("d/notes.txt.Z", "compressed");
    tree.write("d/picture", "GIF89a");
    tree.write("d/orphan.abstract", "No document.\n");
    tree.write("d/plain", "plain\n");
    tree.mkdir("d/sub");
    // The first names no entry. The other two are real files, but their views were joined under
    // 0/d/paper, so the full file names are no selectors of the menu.
    const char* const missing[] = {"0/d/nothing", "0/d/paper.txt", "9/d/paper.ps"};
    // The rounds build on each other: no extra file, then a side file, then a link file with the
    // side file still in place.
    for (const char* extra : {"", ".cap/plain", ".Links"}) {
        // The empty string fails the first comparison, so its second character is not read.
        if (extra[0] == '.' && extra[1] == 'L')
            tree.write("d/.Links",
                       "Name=Linked\nType=0\nPath=0/d/plain\nHost=me.example\nPort=7070\n");
        // The item is now selected as 0/d/renamed, a name that no directory entry has. A lookup
        // going by entry names alone would miss it.
        if (extra[0] == '.' && extra[1] == 'c') tree.write("d/.cap/plain", "Path=0/d/renamed\n");
        // No item is called x. The selector only names the directory, and this call gives its
        // whole menu, which is the reference for the lookups.
        std::unique_ptr<GopherMenu> whole = GDfromSelstr(request("0/d/x"), -1);
        ASSERT_NE(whole, nullptr) << extra;
        // Six items at least: paper, notes, picture, orphan, plain and sub. The count keeps the
        // loop below from passing on an empty menu.
        ASSERT_GE(whole->count(), 6) << extra;
        for (int i = 0; i < whole->count(); i++) {
            const GopherItem& want = (*whole)[i];
            std::string sel = want.path.c_str();
            std::unique_ptr<GopherMenu> one = GDlookupFromSelstr(request(sel.c_str()), -1);
            ASSERT_NE(one, nullptr) << extra << " " << sel;
            // A lookup may give a shorter menu, so the item's index there can differ from i and is
            // searched for.
            int found = GDSearch(one.get(), sel.c_str());
            ASSERT_GE(found, 0) << extra << " " << sel;
            // Comparing the records as sent covers title, selector, views, blocks and dates at
            // once.
            EXPECT_EQ(record_of((*one)[found]), record_of(want)) << extra << " " << sel;
        }
        for (const char* sel : missing) {
            std::unique_ptr<GopherMenu> one = GDlookupFromSelstr(request(sel), -1);
            ASSERT_NE(one, nullptr) << sel;
            // Presence is compared with the whole menu instead of being fixed, so both ways must
            // agree in each round.
            EXPECT_EQ(GDSearch(one.get(), sel) >= 0, GDSearch(whole.get(), sel) >= 0) << sel;
        }
    }
}

TEST_F(Selstr, MissingDirectoryIsReportedToTheClient) {
    SocketPair sp;
    // Chooses the plain form of the error line, which the text below expects.
    IsGplus = 0;
    ScanNotes notes;
    EXPECT_EQ(GDfromSelstr(request("0/nope/x"), sp.fd[0], &notes), nullptr);
    EXPECT_NE(received(sp.fd[1]).find("- Cannot access directory '/nope/'"), std::string::npos);
    // Tells the caller that the client already has its answer and a second one must not follow.
    EXPECT_EQ(notes.replied, 1);
}

TEST_F(Selstr, AQuietLookupTellsNoOne) {
    ScanNotes notes;
    EXPECT_EQ(GDfromSelstr(request("0/nope/x"), -1, &notes), nullptr);
    // With -1 as the socket nothing is sent, so the caller learns that a reply is still owed.
    EXPECT_EQ(notes.replied, 0);
}

TEST_F(Selstr, PlainFileInPlaceOfTheDirectoryGivesNoMessage) {
    tree.write("file", "x");
    SocketPair sp;
    EXPECT_EQ(GDfromSelstr(request("0/file/x"), sp.fd[0]), nullptr);
    // Unlike a missing directory, a file in its place sends nothing and leaves the connection
    // open.
    EXPECT_NE(::fcntl(sp.fd[0], F_GETFD), -1);
    EXPECT_EQ(received(sp.fd[1]), "");
}

}  // namespace

namespace {

// An entry's path from the data root holds at most 511 characters; a longer one is refused
// rather than cut (a cut path would name another file).
TEST_F(Scan, EntryWhosePathOverrunsTheLimitIsLeftOut) {
    // Two levels of 200 characters make 402 with their slashes, and each name stays below the
    // usual limit of 255 for one name.
    std::string deep = "/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    tree.mkdir(deep.substr(1));
    // With a limit of 512, this name has 512 - 2 - 402 = 108 characters. The path is then 402 + 1
    // + 108 = 511, the longest allowed.
    std::string fits(kScanPathMax - 2 - deep.size(), 'f');
    // One character more gives a path of 512, which leaves no room for the terminator.
    std::string overruns(kScanPathMax - 1 - deep.size(), 'o');
    tree.write(deep.substr(1) + "/" + fits, "x");
    tree.write(deep.substr(1) + "/" + overruns, "x");
    std::unique_ptr<GopherMenu> gd = scan(deep.c_str());
    ASSERT_NE(gd, nullptr);
    EXPECT_EQ(titles(*gd), (Titles{fits}));
    // The path is "/" and kScanPathMax - 1 characters.
    EXPECT_EQ(std::string((*gd)[0].path.c_str()).size(), static_cast<size_t>(kScanPathMax));
}

}  // namespace
