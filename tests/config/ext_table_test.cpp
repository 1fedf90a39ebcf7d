/*
 * Exercises the table that ties file name endings and patterns to typed rows, from parsing its
 * lines to finding files on disk with it. The search tests build small tables by sending text
 * through the parser, so they rely on the parsing rules checked first. Row-by-row searches return
 * 1 and copy the match into the caller's entry, or return 0; the index returns a pointer to a row
 * instead and is held to the same answers. The file lookups also depend on process-wide settings,
 * which must point at a temporary directory before a lookup is made.
 */
#include "config/ext_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config_test_util.h"
#include "support/temp_dir.h"

namespace {

// Rows end up in the order of the list, which matters because earlier rows win in the searches. A
// line the parser refuses fails the test but does not stop the building, so later row numbers
// would then shift down.
ExtTable table_of(std::initializer_list<std::pair<int, const char*>> lines) {
    ExtTable t(20);
    for (const auto& [kind, text] : lines) EXPECT_EQ(EXAprocessLine(t, kind, text), 1) << text;
    return t;
}

TEST(ExtProcessLine, ViewLineWithoutLanguageGetsEmptyLanguage) {
    ExtTable t(20);
    ASSERT_EQ(EXAprocessLine(t, EXT_VIEW, ".txt 0 0 text/plain"), 1);
    const ExtEntry& e = t[0];
    EXPECT_EQ(e.kind, EXT_VIEW);
    EXPECT_EQ(e.type, '0');
    EXPECT_STREQ(e.ext.value(), ".txt");
    EXPECT_STREQ(e.prefix.value(), "0");
    EXPECT_STREQ(e.view.value(), "text/plain");
    // A missing language is stored as an empty string, whereas the argument, which view lines do
    // not have, stays unset.
    EXPECT_STREQ(e.language.value(), "");
    EXPECT_FALSE(e.argument.has_value());
}

TEST(ExtProcessLine, ViewLineKeepsLanguageAndIgnoresExtraWords) {
    ExtTable t(20);
    // Leading blanks are skipped and a tab separates words as a space does. The sixth word is
    // dropped without making the line invalid.
    ASSERT_EQ(EXAprocessLine(t, EXT_VIEW, "  .ps\t9 9 application/postscript En_US extra"), 1);
    EXPECT_EQ(t[0].type, '9');
    EXPECT_STREQ(t[0].view.value(), "application/postscript");
    EXPECT_STREQ(t[0].language.value(), "En_US");
}

TEST(ExtProcessLine, DecoderAndBlockRowsKeepOnlyTheirSecondWord) {
    ExtTable t(20);
    // The -d is lost: a decoder row holds the program's path and no options for it.
    ASSERT_EQ(EXAprocessLine(t, EXT_DECODER, ".Z /usr/bin/zcat -d"), 1);
    ASSERT_EQ(EXAprocessLine(t, EXT_BLOCK, ".abstract ABSTRACT more"), 1);
    ASSERT_EQ(EXAprocessLine(t, EXT_IGNORE, ".bak whatever"), 1);
    EXPECT_STREQ(t[0].argument.value(), "/usr/bin/zcat");
    EXPECT_STREQ(t[1].argument.value(), "ABSTRACT");
    EXPECT_STREQ(t[2].ext.value(), ".bak");
    // This is the number 0, not the character '0' that a view line for text carries; an ignore row
    // has no type.
    EXPECT_EQ(t[2].type, 0);
    EXPECT_FALSE(t[2].argument.has_value());
}

// Pins both sides of each limit: a word of 63 characters is taken and one of 64 refused, while a
// language may have 15 but not 16. A view line needs four words, an ignore line one, and block,
// blockref and decoder lines two. An unknown kind such as 7 is refused even with enough words.
TEST(ExtProcessLine, RejectsMalformedLinesAndAddsNothing) {
    const std::string long63(63, 'x');
    const std::string long64(64, 'x');
    struct Case {
        int kind;
        std::string text;
        int want;
    } cases[] = {
        {EXT_VIEW, ".txt 0 0", 0},
        {EXT_VIEW, "", 0},
        {EXT_IGNORE, "   ", 0},
        {EXT_BLOCK, ".abstract", 0},
        {EXT_BLOCKREF, ".ref", 0},
        {EXT_DECODER, ".Z", 0},
        {EXT_VIEW, ".x 0 0 text/plain " + std::string(16, 'L'), 0},
        {EXT_VIEW, ".x 0 0 text/plain " + std::string(15, 'L'), 1},
        {EXT_VIEW, ".x 0 0 " + long64, 0},
        {EXT_VIEW, long63 + " 0 0 text/plain", 1},
        {EXT_DECODER, ".Z " + long64, 0},
        {EXT_VIEW, ".x 0 0 text/plain lang " + long64, 1},  // ignored words are not measured
        {7, ".x y", 0},
    };
    for (const Case& c : cases) {
        ExtTable t(20);
        EXPECT_EQ(EXAprocessLine(t, c.kind, c.text.c_str()), c.want) << c.text;
        // The table starts empty, so the expected return code is also the expected number of rows:
        // a refused line must not leave a partly filled row behind.
        EXPECT_EQ(t.count(), c.want) << c.text;
    }
}

TEST(ExtSearch, IgnoreEndingsAndPatternsInterleaveInTableOrder) {
    ExtTable t = table_of({{EXT_IGNORE, ".bak"}, {EXT_IGNORE_PATT, "^core$"}});
    ExtEntry out;
    EXPECT_EQ(EXAsearch(t, out, "x.BAK", EXT_IGNORE), 1);
    EXPECT_STREQ(out.ext.value(), ".bak");
    EXPECT_EQ(EXAsearch(t, out, "core", EXT_IGNORE), 1);
    // The caller asks for EXT_IGNORE, yet the copied row keeps its own kind, which tells that a
    // pattern matched and not an ending.
    EXPECT_EQ(out.kind, EXT_IGNORE_PATT);
    EXPECT_EQ(EXAsearch(t, out, "score", EXT_IGNORE), 0);
    EXPECT_EQ(EXAsearch(t, out, ".bak", EXT_IGNORE), 1);  // a name that is only the ending
    // Pattern rows take part only in ignore searches.
    EXPECT_EQ(EXAsearch(t, out, "core", EXT_VIEW), 0);
}

TEST(ExtSearch, EndingIsAPlainSuffix) {
    ExtTable t = table_of({{EXT_VIEW, "txt 0 0 text/plain"}});
    ExtEntry out;
    // No dot is needed before the ending: a row for txt matches atxt. The name tx is shorter than
    // the ending and cannot match, and a null name finds nothing.
    EXPECT_EQ(EXAsearch(t, out, "atxt", EXT_VIEW), 1);
    EXPECT_EQ(EXAsearch(t, out, "tx", EXT_VIEW), 0);
    EXPECT_EQ(EXAsearch(t, out, nullptr, EXT_VIEW), 0);
}

TEST(ExtSearch, PatternThatDoesNotCompileEndsTheSearch) {
    // The first pattern opens an interval with \{ and does not close it, so it is no valid
    // expression. The .bak row behind it would match x.bak, but the search gives up at the first
    // row and leaves out as it was.
    ExtTable t = table_of({{EXT_IGNORE_PATT, "a\\{"}, {EXT_IGNORE, ".bak"}});
    ExtEntry out;
    out.ext.set("untouched");
    EXPECT_EQ(EXAsearch(t, out, "x.bak", EXT_IGNORE), 0);
    EXPECT_STREQ(out.ext.value(), "untouched");
}

TEST(ExtSearch, FirstMatchingRowWinsAndOutIsACopy) {
    ExtTable t = table_of({{EXT_VIEW, ".html h h text/html"}, {EXT_VIEW, ".html 0 0 text/plain"}});
    ExtEntry out;
    ASSERT_EQ(EXAsearch(t, out, "index.HTML", EXT_VIEW), 1);
    EXPECT_EQ(out.type, 'h');
    // Changing the result must not reach the table, so callers may modify the entry they get back.
    out.view.set("changed");
    EXPECT_STREQ(t[0].view.value(), "text/html");
}

TEST(ExtCasedSearch, ComparesTheEndingCaseForCase) {
    ExtTable t = table_of({{EXT_DECODER, ".Z /usr/bin/zcat"}, {EXT_IGNORE, ".Z"}});
    ExtEntry out;
    EXPECT_EQ(EXAcasedSearch(t, out, "x.z", EXT_DECODER), 0);
    EXPECT_EQ(EXAcasedSearch(t, out, "x.Z", EXT_DECODER), 1);
    EXPECT_STREQ(out.argument.value(), "/usr/bin/zcat");
    // The ordinary search ignores case, so x.z matches .Z here. It also passes over the decoder
    // row with the same ending, because the kind differs.
    EXPECT_EQ(EXAsearch(t, out, "x.z", EXT_IGNORE), 1);
}

// The index gives the very row the row-by-row search copies.
void expect_same_row(const ExtIndex& index, const ExtTable& t, const std::string& name, int kind,
                     bool cased) {
    ExtEntry out;
    int found =
        cased ? EXAcasedSearch(t, out, name.c_str(), kind) : EXAsearch(t, out, name.c_str(), kind);
    const ExtEntry* row =
        cased ? index.cased_search(name.c_str(), kind) : index.search(name.c_str(), kind);
    SCOPED_TRACE(name + " kind " + std::to_string(kind) + (cased ? " cased" : ""));
    // A fatal assertion leaves this helper but not its caller, so the remaining names are still
    // compared. It also ensures that out was filled before the fields below are read.
    ASSERT_EQ(row != nullptr, found == 1);
    if (row == nullptr) return;
    // The rows are compared by content, as one side is a copy. Tables used with this helper should
    // give rows that could be confused a different ending, argument or view, or a wrong pick would
    // go unnoticed.
    EXPECT_EQ(row->kind, out.kind);
    EXPECT_STREQ(row->ext.c_str(), out.ext.c_str());
    EXPECT_STREQ(row->argument.c_str(), out.argument.c_str());
    EXPECT_STREQ(row->view.c_str(), out.view.c_str());
}

// The index finds, for every kind and name, the very row the row-by-row searches copy: while
// its first searches walk the rows, and once it has built its tables (the second round).
void expect_index_agrees(const ExtTable& t, const std::vector<std::string>& names) {
    // One index must live through both rounds, since the second is meant to meet the state left by
    // the first. Creating it inside the loop would repeat the first round.
    ExtIndex index(t);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // EXT_IGNORE_PATT is not asked for by itself; pattern rows are reached through EXT_IGNORE.
        for (int kind : {EXT_VIEW, EXT_IGNORE, EXT_BLOCK, EXT_BLOCKREF, EXT_DECODER}) {
            for (const std::string& name : names) {
                for (bool cased : {false, true}) expect_same_row(index, t, name, kind, cased);
            }
        }
    }
    EXPECT_EQ(index.search(nullptr, EXT_VIEW), nullptr);
}

TEST(ExtIndex, FindsTheRowsTheSearchesCopy) {
    // Several rows compete on purpose. Ignoring case, X.HTML belongs to the first row, but case
    // for case to the second. For a.TXT both txt and .txt fit, and the earlier, shorter ending
    // must win over the longer one.
    ExtTable t = table_of({{EXT_VIEW, ".html h h text/html"},
                           {EXT_VIEW, ".HTML 0 0 text/plain"},  // the same ending in another case
                           {EXT_VIEW, "txt 0 0 text/plain"},
                           {EXT_VIEW, ".txt 0 0 text/x-later"},
                           {EXT_IGNORE, "~"},
                           {EXT_IGNORE_PATT, "^core$"},
                           {EXT_IGNORE, ".bak"},
                           {EXT_IGNORE_PATT, "^#.*#$"},
                           {EXT_BLOCK, ".abstract ABSTRACT"},
                           {EXT_BLOCKREF, ".ref REF"},
                           {EXT_DECODER, ".Z /usr/bin/zcat"},
                           {EXT_DECODER, ".z /usr/bin/other"},
                           {EXT_DECODER, ".gz /usr/bin/zcat"}});
    expect_index_agrees(
        t, {"",           "a",     "x.html", "X.HTML",   "atxt",    "a.TXT",  "tx",
            "a~",         "core",  "score",  "core.bak", "#draft#", "#draft", ".bak",
            "p.abstract", "p.ref", "a.Z",    "a.z",      "a.GZ",    "a.gz",   "a.tar.gz~"});
}

TEST(ExtIndex, PatternThatDoesNotCompileEndsAnIgnoreSearchWhereTheWalkWould) {
    ExtTable t = table_of({{EXT_IGNORE, ".tmp"},
                           {EXT_IGNORE_PATT, "a\\{"},
                           {EXT_IGNORE, ".bak"},
                           {EXT_IGNORE_PATT, "^core$"}});
    // The name x.tmp is settled before the broken pattern is reached; x.bak and core would match
    // behind it and so must not be found.
    expect_index_agrees(t, {"x.tmp", "x.bak", "core", "x"});
    // Each of these asks a newly made index its first question, so the answer cannot depend on
    // earlier searches.
    EXPECT_NE(ExtIndex(t).search("x.tmp", EXT_IGNORE), nullptr);
    EXPECT_EQ(ExtIndex(t).search("x.bak", EXT_IGNORE), nullptr);
}

TEST(ExtViewSearch, RowWithoutLanguageAnswersEveryLanguageOfItsType) {
    ExtTable t = table_of({{EXT_VIEW, ".txt 0 0 text/plain"}, {EXT_VIEW, ".es 0 0 text/plain Es"}});
    ExtEntry out;
    // The .es row names the language exactly, but the .txt row comes first and, having no
    // language, already counts as a full match.
    ASSERT_EQ(EXAviewSearch(t, out, "text/plain Es"), 1);
    EXPECT_STREQ(out.ext.value(), ".txt");
}

TEST(ExtViewSearch, RowWithLanguageIsTheFallbackForItsBareType) {
    ExtTable t = table_of({{EXT_VIEW, ".ps 9 9 application/postscript En_US"}});
    ExtEntry out;
    EXPECT_EQ(EXAviewSearch(t, out, "application/postscript"), 1);
    EXPECT_STREQ(out.ext.value(), ".ps");
    EXPECT_EQ(EXAviewSearch(t, out, "APPLICATION/PostScript en_us"), 1);
    ExtEntry none;
    // The fallback serves a request without a language. Asking for Fr when the row says En_US
    // finds nothing and leaves the entry unset.
    EXPECT_EQ(EXAviewSearch(t, none, "application/postscript Fr"), 0);
    EXPECT_FALSE(none.ext.has_value());
}

TEST(ExtViewSearch, ExactLanguageRowLaterInTheTableBeatsTheFallback) {
    ExtTable t =
        table_of({{EXT_VIEW, ".en 0 0 text/plain En"}, {EXT_VIEW, ".fr 0 0 text/plain Fr"}});
    ExtEntry out;
    // The En row has the right type but the wrong language, so the search goes on to .fr. The bare
    // type below has no exact row, and the first row of that type, .en, is used.
    ASSERT_EQ(EXAviewSearch(t, out, "text/plain Fr"), 1);
    EXPECT_STREQ(out.ext.value(), ".fr");
    ASSERT_EQ(EXAviewSearch(t, out, "text/plain"), 1);
    EXPECT_STREQ(out.ext.value(), ".en");
}

class ExtFindFile : public ::testing::Test {
  protected:
    void SetUp() override { globals.serve_without_chroot(dir.path()); }
    // Declared before dir, so it is destroyed after it: the temporary directory goes first and the
    // settings guard last.
    ConfigGlobalsGuard globals;
    TempDir dir;
    ExtTable table = table_of({{EXT_VIEW, ".txt 0 0 text/plain"},
                               {EXT_DECODER, ".Z /bin/zcat"},
                               {EXT_DECODER, ".gz /bin/zcat"}});
};

// The view x/y matches no row, which rules out view endings in the cases that use it. For
// /docs/paperback, the entry Paper is a prefix when case is ignored, and adding .Z names an
// existing file, so /docs/Paper.Z is the result; without that file the path comes back unchanged.
TEST(ExtFindFileCases, FindsTheFileOnDiskByCaseViewEndingAndDecoderEnding) {
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* path;
        const char* view;
        const char* want;
    } cases[] = {
        {"letter case on disk", {"docs/README"}, "/docs/Readme", "x/y", "/docs/README"},
        {"ending of the view", {"docs/notes.TXT"}, "/docs/notes", "text/plain", "/docs/notes.TXT"},
        {"decoder ending", {"docs/paper.gz"}, "/docs/paper", "x/y", "/docs/paper.gz"},
        {"entry that is a prefix",
         {"docs/Paper", "docs/Paper.Z"},
         "/docs/paperback",
         "x/y",
         "/docs/Paper.Z"},
        {"prefix without compressed file",
         {"docs/Paper"},
         "/docs/paperback",
         "x/y",
         "/docs/paperback"},
        {"root of the tree", {"About"}, "/about", "x/y", "/About"},
        {"the entry named beats a prefix in any order",
         {"docs/Read", "docs/README", "docs/Re"},
         "/docs/readme",
         "x/y",
         "/docs/README"},
    };
    for (const Case& c : cases) {
        // Each case gets its own directory and settings, so files written for one case cannot be
        // found by the next.
        ConfigGlobalsGuard globals;
        TempDir dir;
        globals.serve_without_chroot(dir.path());
        for (const char* f : c.files) dir.write(f, "x");
        ExtTable table = table_of({{EXT_VIEW, ".txt 0 0 text/plain"},
                                   {EXT_DECODER, ".Z /bin/zcat"},
                                   {EXT_DECODER, ".gz /bin/zcat"}});
        EXPECT_EQ(EXAfindFile(table, c.path, c.view), c.want) << c.what;
    }
}

TEST_F(ExtFindFile, ReturnsThePathUnchangedWhenNothingIsFound) {
    dir.mkdir("docs");
    EXPECT_EQ(EXAfindFile(table, "/docs/missing", "text/plain"), "/docs/missing");
    // A directory that does not exist gives the same result as a missing file: the path as it was
    // asked for. A null path is returned as an empty string.
    EXPECT_EQ(EXAfindFile(table, "/nodir/x", "text/plain"), "/nodir/x");
    EXPECT_EQ(EXAfindFile(table, "", "text/plain"), "");
    EXPECT_EQ(EXAfindFile(table, nullptr, "text/plain"), "");
}

TEST_F(ExtFindFile, ResultMustFitItsBufferOf512Characters) {
    // Four directories of 100 characters and a file: 409 characters plus the name's.
    std::string dirs;
    for (char c : std::string("abcd")) dirs += "/" + std::string(100, c);
    // The directories take 4 * 101 = 404 characters, the slash 1 and .TXT 4. With a name of 102
    // that makes 511, which leaves room for the terminating null in 512; with 103 it makes 512 and
    // does not.
    for (size_t namelen : {102, 103}) {
        std::string name(namelen, 'n');
        // The file on disk differs from the request in case as well as in its ending, so a found
        // path cannot be mistaken for the unchanged one.
        std::string upper(namelen, 'N');
        dir.write(dirs.substr(1) + "/" + upper + ".TXT", "x");
        std::string path = dirs + "/" + name;
        std::string found = EXAfindFile(table, path.c_str(), "text/plain");
        if (namelen == 102) {
            EXPECT_EQ(found, dirs + "/" + upper + ".TXT");  // 511 characters
        } else {
            EXPECT_EQ(found, path);  // 512 would not fit
        }
    }
}

}  // namespace
