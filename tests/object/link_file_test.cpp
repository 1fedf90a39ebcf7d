// Link files: every key of an entry, relative paths, the results of reading one entry,
// overlay and removal in a menu, and the domain rules against the client's name.
#include "object/link_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/globals.h"
#include "item_fixtures.h"

namespace {

// Runs link file text through the two readers: GSfromLink takes one entry from a source, and
// GDfromLink repeats that and puts the results into a menu. read_one and read_menu wrap them with
// a memory source and this server's name and port, which a plus sign or a relative path must
// resolve to. The entry tests look at fields and result codes, the menu tests at overlay, removal
// and order, and the domain tests at which entries a given client gets to see. A source that fails
// on purpose shows at the end that a read error stops the loop.
constexpr const char* kHost = "me.example";
constexpr int kPort = 7070;

struct LinkRead {
    int rc;
    GopherItem gs;
};

// The default client is an empty name, which is enough for texts without Domain lines.
LinkRead read_one(const std::string& text, const char* dir = "/", const char* client = "") {
    BufferSource src(text);
    LinkRead r{0, GopherItem()};
    r.rc = GSfromLink(r.gs, src, kHost, kPort, dir, client);
    return r;
}

// The menu is taken by value, so a test can move a prepared directory listing in and get the
// changed one back.
GopherMenu read_menu(const std::string& text, const char* dir = "/", const char* client = "",
                     GopherMenu gd = GopherMenu()) {
    BufferSource src(text);
    // Whether a Domain line was evaluated is not asked here.
    (void)GDfromLink(gd, src, kHost, kPort, dir, client);
    return gd;
}

GopherItem dir_item(char type, const char* title, const char* path) {
    return make_entry(type, title, path, kHost, kPort);
}

std::vector<std::string> abstract_lines(const GopherItem& gs) {
    std::vector<std::string> out;
    const AttrBlock* bl = GSfindBlock(gs, "ABSTRACT");
    // An item without the block gives a null pointer, and the loop then ends at once with an empty
    // result.
    for (int i = 0; bl != nullptr && i < BLgetNumLines(*bl); i++)
        out.emplace_back(BLgetLine(*bl, i));
    return out;
}

TEST(LinkEntry, EveryKeySetsItsField) {
    // The blanks inside and after the title are kept, while Port skips its leading blanks and
    // stops at the first letter, giving 71.
    LinkRead r = read_one(
        "Name=A title with  blanks \n"
        "Type=1+\n"
        "Path=/elsewhere/x\n"
        "Host=other.example\n"
        "Port=  71xyz\n"
        "Numb=-3\n"
        "TTL=600\n"
        "Admin=Ann <ann@x>\n");
    EXPECT_EQ(r.rc, 0);
    EXPECT_STREQ(r.gs.title.c_str(), "A title with  blanks ");
    EXPECT_EQ(r.gs.type, '1');
    EXPECT_EQ(r.gs.plus, 1);
    EXPECT_EQ(r.gs.ask, 0);
    EXPECT_STREQ(r.gs.path.c_str(), "/elsewhere/x");
    EXPECT_STREQ(r.gs.host.c_str(), "other.example");
    EXPECT_EQ(r.gs.port, 71);
    EXPECT_EQ(r.gs.num, -3);
    EXPECT_EQ(r.gs.ttl, 600);
    EXPECT_STREQ(GSgetAdmin(r.gs), "Ann <ann@x>");
}

TEST(LinkEntry, PlusMeansTheServersOwnHostAndPort) {
    LinkRead r = read_one("Type=7?\nPath=/s\nHost=+\nPort=+\n");
    EXPECT_EQ(r.gs.type, '7');
    EXPECT_EQ(r.gs.ask, 1);
    // The question mark sets just the ask flag here, whereas in a menu line read from the network
    // it sets plus as well.
    EXPECT_EQ(r.gs.plus, 0);
    EXPECT_STREQ(r.gs.host.c_str(), kHost);
    EXPECT_EQ(r.gs.port, kPort);
}

TEST(LinkEntry, AbstractLinesBuildOneBlock) {
    LinkRead r = read_one("Path=/a\nAbstract=one\nAbstract=two\nAbstract=three\n");
    EXPECT_EQ(GSgetNumBlocks(r.gs), 1);
    EXPECT_EQ(abstract_lines(r.gs), (std::vector<std::string>{"one", "two", "three"}));
}

// The order of lines matters. The name stands before the URL and is kept; type, host, port 71 and
// path come from the URL; the later Port line then replaces 71 with 99.
TEST(LinkEntry, UrlFillsOnlyWhatEarlierLinesLeftOpen) {
    LinkRead r = read_one("Name=Kept\nURL=gopher://far.example:71/1/there\nPort=99\n");
    EXPECT_EQ(r.rc, 0);  // the URL gave the entry its Path
    EXPECT_STREQ(r.gs.title.c_str(), "Kept");
    EXPECT_EQ(r.gs.type, '1');
    EXPECT_STREQ(r.gs.host.c_str(), "far.example");
    EXPECT_EQ(r.gs.port, 99);  // a later line still changes it
    EXPECT_NE(std::string(r.gs.path.c_str()).find("/there"), std::string::npos);
}

TEST(LinkEntry, UnusableUrlGivesNoPath) {
    EXPECT_EQ(read_one("Name=x\nURL=nonsense\n").rc, -2);
}

TEST(LinkEntry, RelativePathsNameItemsOfTheListedDirectory) {
    struct Case {
        const char* dir;
        const char* value;
        const char* selector;
    } cases[] = {
        {"/sub", "./docs", "./sub/docs"},  {"/sub", "~/docs", "./sub/docs"},
        {"/sub/", "./docs", "./sub/docs"}, {"/", "./docs", "./docs"},
        {"/", "~/a/b", "./a/b"},
    };
    for (const Case& c : cases) {
        // The Host line stands before the Path line, so the relative path has to overwrite a host
        // that is already set.
        LinkRead r = read_one(std::string("Host=else\nPath=") + c.value + "\n", c.dir);
        EXPECT_STREQ(r.gs.path.c_str(), c.selector) << c.dir << " " << c.value;
        EXPECT_STREQ(r.gs.host.c_str(), kHost) << "a relative path is on this server";
    }
    LinkRead abs = read_one("Path=/sub/docs\n", "/sub");
    EXPECT_STREQ(abs.gs.path.c_str(), "/sub/docs");
    // An absolute path is kept as written and leaves the host unset.
    EXPECT_FALSE(abs.gs.host.has_value());
}

// 1 means an entry with a path ended and more may follow, 0 that the input ended with such an
// entry. -1 stands for an entry that ended without a path, and -2 for input that ended without
// one. A caller can go on after 1 and -1. The unknown key gives -1 because the entry stops there,
// before its Path line is read.
TEST(LinkEntry, ResultsTellWhetherAPathWasSeenAndTheFileEnded) {
    struct Case {
        const char* text;
        int rc;
    } cases[] = {
        {"# only a comment\n\n", -1},
        {"", -2},
        {"# a comment\n", -2},
        {"Name=x\n", -2},                   // ended in the middle of an entry without a Path
        {"Path=/a\n", 0},                   // last entry without an empty line after it
        {"Path=/a", 0},                     // nor a line end
        {"Path=/a\n\nPath=/b\n", 1},        // more may follow
        {"Path=/a\r\nName=n\r\n\r\n", 1},   // CR LF line ends
        {"Name=x\nJunk=1\nPath=/a\n", -1},  // an unknown key ends the entry
    };
    for (const Case& c : cases) EXPECT_EQ(read_one(c.text).rc, c.rc) << c.text;
}

// The note between Name and Path is skipped, since no path has been seen yet; the one after /1
// closes the entry, or Two would overwrite One.
TEST(LinkEntry, CommentEndsAnEntryOnlyOnceItHasAPath) {
    GopherMenu gd = read_menu("# heading\nName=One\n# note\nPath=/1\n# next\nName=Two\nPath=/2\n");
    EXPECT_EQ(titles(gd), (std::vector<std::string>{"One", "Two"}));
}

TEST(LinkEntry, OverlongLineIsCutAndItsRestEndsTheEntry) {
    std::string name(3000, 'n');
    GopherMenu gd = read_menu("Path=/a\nName=" + name + "\nPath=/b\nName=B\n");
    ASSERT_EQ(gd.count(), 2);
    // One less than kLinkLineMax characters of the line are kept, and five of those are Name=
    // itself. The remaining n's are taken as a line with an unknown key, which ends the entry, so
    // /b starts a new one.
    EXPECT_EQ(std::strlen(gd[0].title.c_str()), static_cast<size_t>(kLinkLineMax - 1 - 5));
    EXPECT_STREQ(gd[1].title.c_str(), "B");
}

// An empty line without a path before it ends the read but does not clear the item, so name and
// number are still there when the path arrives.
TEST(LinkMenu, EntryAfterAnEmptyLineJoinsTheLinesBeforeIt) {
    GopherMenu gd = read_menu("Name=Joined\nNumb=4\n\nPath=/j\nType=0\n");
    ASSERT_EQ(gd.count(), 1);
    EXPECT_STREQ(gd[0].title.c_str(), "Joined");
    EXPECT_EQ(gd[0].num, 4);
}

TEST(LinkMenu, RelativeEntryOverlaysTheDirectorysOwnItem) {
    GopherMenu base;
    GDaddGS(base, dir_item('0', "docs", "0/sub/docs"));
    GDaddGS(base, dir_item('0', "other", "0/sub/other"));
    GopherMenu gd =
        read_menu("Name=Docs\nType=1\nPath=./docs\nHost=+\nPort=+\n", "/sub", "", std::move(base));
    // Still two items: ./docs in /sub becomes ./sub/docs and is matched with 0/sub/docs. The item
    // is changed where it stands, and its selector takes the new type and becomes 1/sub/docs.
    ASSERT_EQ(gd.count(), 2);
    EXPECT_STREQ(gd[0].title.c_str(), "Docs");
    EXPECT_EQ(gd[0].type, '1');
    EXPECT_STREQ(gd[0].path.c_str(), "1/sub/docs");
    EXPECT_STREQ(gd[0].host.c_str(), kHost);
    EXPECT_EQ(gd[0].port, kPort);
    EXPECT_STREQ(gd[1].title.c_str(), "other");
}

TEST(LinkMenu, TypeXRemovesTheDirectorysItemAndIsOtherwiseDropped) {
    GopherMenu base;
    GDaddGS(base, dir_item('0', "a", "0/a"));
    GDaddGS(base, dir_item('0', "secret", "0/secret"));
    GDaddGS(base, dir_item('0', "z", "0/z"));
    GopherMenu gd = read_menu(
        "Type=X\nPath=./secret\n\n"
        "Type=X\nPath=/z\n\n"     // an absolute path never names the directory's item
        "Type=X\nPath=./none\n",  // nothing to remove: dropped
        "/", "", std::move(base));
    EXPECT_EQ(titles(gd), (std::vector<std::string>{"a", "z"}));
    // The item moved from index 2 to 1 when secret went away, so a search must not answer with its
    // old position.
    EXPECT_EQ(GDSearch(&gd, "0/z"), 1);
}

TEST(LinkMenu, RelativeEntryWithoutAnItemIsAdded) {
    GopherMenu gd = read_menu("Name=New\nType=0\nPath=./new\n");
    ASSERT_EQ(gd.count(), 1);
    // With nothing to overlay, the entry is added under its ./ path, which is not rewritten to a
    // typed selector.
    EXPECT_STREQ(gd[0].path.c_str(), "./new");
}

struct DomainCase {
    const char* rules;
    const char* client;
    bool shown;
};

class DomainRules : public ::testing::TestWithParam<DomainCase> {};

TEST_P(DomainRules, ShowTheEntryOnlyToTheClientsTheyAdmit) {
    const DomainCase& c = GetParam();
    GopherMenu gd = read_menu(
        std::string("Name=E\nPath=/e\n") + c.rules + "\n\nName=After\nPath=/f\n", "/", c.client);
    std::vector<std::string> expect{"E", "After"};
    if (!c.shown) expect = {"After"};
    EXPECT_EQ(titles(gd), expect) << c.rules << " for " << c.client;
}

// Rules of one entry are alternatives, and satisfying one is enough. For !.org and !bad.org,
// x.good.org fails the first but satisfies the second and is shown, while x.bad.org fails both.
// Domaindef=no turns the outcome round, so a client that matches is kept out. An empty pattern
// matches even an empty name, and a pattern longer than the client's name does not match.
INSTANTIATE_TEST_SUITE_P(
    LinkFile, DomainRules,
    ::testing::Values(DomainCase{"Domain=.example.com", "host.EXAMPLE.Com", true},
                      DomainCase{"Domain=.example.com", "host.other.org", false},
                      DomainCase{"Domain=a-much-longer-pattern.example.com", "example.com", false},
                      DomainCase{"Domain=.example.com", "", false}, DomainCase{"Domain=", "", true},
                      DomainCase{"Domain=.a.org\nDomain=.b.org", "x.b.org", true},
                      DomainCase{"Domain=.a.org\nDomain=.b.org", "x.c.org", false},
                      DomainCase{"Domain=!.bad.org", "x.bad.org", false},
                      DomainCase{"Domain=!.bad.org", "x.good.org", true},
                      DomainCase{"Domain=!.org\nDomain=!bad.org", "x.bad.org", false},
                      DomainCase{"Domain=!.org\nDomain=!bad.org", "x.good.org", true},
                      DomainCase{"Domaindef=NO\nDomain=.example.com", "h.example.com", false},
                      DomainCase{"Domaindef=no\nDomain=.example.com", "h.other.net", true},
                      DomainCase{"Domaindef=yes\nDomain=.example.com", "h.other.net", false},
                      // An unconfirmed client is known by its dotted address.
                      DomainCase{"Domain_pat=^10\\.0\\.", "10.0.0.5", true},
                      DomainCase{"Domain_pat=^10\\.0\\.", "192.168.10.0", false},
                      DomainCase{"Domain_pat=!example", "www.example.com", false},
                      DomainCase{"Domain_pat=[", "any.host", true}));

// The first rule admits x.com, so the second is no longer an alternative but closes the entry.
// Next is shown although x.com does not end in .org, so that rule does not count against it
// either.
TEST(LinkDomain, RuleAfterAdmissionEndsTheEntryAndStartsAnother) {
    GopherMenu gd =
        read_menu("Name=E\nPath=/e\nDomain=.com\nDomain=.org\nName=Next\nPath=/n\n", "/", "x.com");
    EXPECT_EQ(titles(gd), (std::vector<std::string>{"E", "Next"}));
}

// The first rule did not match, so the state reached is hidden and E is dropped. With no rule
// before it, the same broken pattern leaves the entry shown, as the table above expects. N follows
// without an empty line and still becomes an entry of its own.
TEST(LinkDomain, UncompilablePatternEndsTheEntryWithTheStateReached) {
    GopherMenu gd = read_menu("Name=E\nPath=/e\nDomain=.nomatch\nDomain_pat=[\nName=N\nPath=/n\n",
                              "/", "x.com");
    EXPECT_EQ(titles(gd), (std::vector<std::string>{"N"}));
}

// Lines before an empty line join the next entry, but those of a hidden one must not, or the next
// item would show this client the number, administrator and abstract it was denied. Next sets just
// a name and a path, so the other fields must have their initial values.
TEST(LinkDomain, HiddenEntryLeavesNothingInTheNextItem) {
    GopherMenu gd = read_menu(
        "Name=Hidden\nPath=/h\nNumb=5\nTTL=9\nType=1+\nAdmin=Secret <s@x>\nAbstract=secret\n"
        "Domain=.nomatch\n\nName=Next\nPath=/n\n",
        "/", "x.com");
    ASSERT_EQ(gd.count(), 1);
    const GopherItem& gs = gd[0];
    EXPECT_STREQ(gs.title.c_str(), "Next");
    EXPECT_EQ(gs.num, 0);
    EXPECT_EQ(gs.ttl, -1);
    EXPECT_EQ(gs.type, 0);
    EXPECT_EQ(gs.plus, 0);
    EXPECT_EQ(GSgetAdmin(gs), nullptr);
    EXPECT_TRUE(abstract_lines(gs).empty());
}

TEST(LinkDomain, HiddenLastEntryReadsNothingMore) {
    BufferSource src("Path=/h\nDomain=.nomatch\n");
    GopherItem gs;
    LinkEntryNotes notes;
    // -1 alone would suggest that reading can go on. The notes add that the entry was hidden and
    // that the input ended with it, and the second call confirms this with -2.
    EXPECT_EQ(GSfromLink(gs, src, kHost, kPort, "/", "x.com", &notes), -1);
    EXPECT_EQ(notes.hidden, 1);
    EXPECT_EQ(notes.ended, 1);
    EXPECT_EQ(GSfromLink(gs, src, kHost, kPort, "/", "x.com"), -2);
}

// The result depends on a rule having been tested, not on its outcome: an admitted entry and a
// hidden one both give 1.
TEST(LinkDomain, MenuReportsWhetherADomainRuleWasEvaluated) {
    struct Case {
        const char* text;
        int evaluated;
    } cases[] = {
        {"Path=/a\n", 0},
        {"Path=/a\nDomain=.com\n", 1},             // admitted
        {"Path=/a\nDomain=.org\n\nPath=/b\n", 1},  // hidden
        {"Path=/a\nDomain_pat=x\n", 1},
    };
    for (const Case& c : cases) {
        GopherMenu gd;
        BufferSource src(c.text);
        EXPECT_EQ(GDfromLink(gd, src, kHost, kPort, "/", "x.com"), c.evaluated) << c.text;
    }
}

// Gives its bytes, then fails every read and counts the failures.
class FailingSource : public ByteSource {
  public:
    explicit FailingSource(std::string bytes) : bytes_(std::move(bytes)) {}
    int readbuf(char* dst, int n) override {
        if (pos_ >= bytes_.size()) {
            failures++;
            return -1;
        }
        // Hands out at most n bytes, so the text may arrive in several pieces. An error is
        // reported once nothing is left, never together with data.
        int take = std::min(n, static_cast<int>(bytes_.size() - pos_));
        std::memcpy(dst, bytes_.data() + pos_, static_cast<size_t>(take));
        pos_ += static_cast<size_t>(take);
        return take;
    }
    // Counts the calls made after the bytes ran out, which shows whether a reader keeps trying.
    int failures = 0;

  private:
    std::string bytes_;
    size_t pos_ = 0;
};

TEST(LinkMenu, ReadErrorEndsTheFileWithoutRetrying) {
    // The second text ends in an entry hidden from x.com, whose result of -1 would normally make
    // the menu loop read on.
    for (const char* text :
         {"Name=A\nPath=/a\n\nName=B\nPath=/b\n", "Path=/a\n\nPath=/h\nDomain=.x\n"}) {
        FailingSource src(text);
        GopherMenu gd;
        // Whether a Domain line was evaluated is not asked here.
        (void)GDfromLink(gd, src, kHost, kPort, "/", "x.com");
        // What was read before the error is kept.
        EXPECT_GE(gd.count(), 1) << text;
        // A loop that took the error for an empty entry would go on calling and push the count
        // past two.
        EXPECT_LE(src.failures, 2) << text;
    }
}

}  // namespace
