// Gopher+ views: size texts, view lines in both directions, and views read from a block.
#include <gtest/gtest.h>

#include <string>

#include "object/gopher_item.h"
#include "object/view_entry.h"

namespace {

// The form changes between 960 and 961 bytes: 960 still counts tenths and gives ".10k", while 961
// gives "1k". Whole kilobytes round at the half, so 1535 is "1k" and 1536 is "2k". The last case,
// 5 * 2^30 kilobytes, does not fit in 32 bits, so the size must stay a 64-bit number all the way
// to the text.
TEST(ViewSize, WholeKilobytesAbove960BytesTenthsBelow) {
    const struct {
        long long bytes;
        const char* text;
    } cases[] = {{0, ".0k"},    {100, ".1k"},       {500, ".5k"},
                 {960, ".10k"}, {961, "1k"},        {1536, "2k"},
                 {1535, "1k"},  {12 * 1024, "12k"}, {5LL << 40, "5368709120k"}};
    for (const auto& c : cases) {
        GopherItem gs;
        GSaddView(gs, "text/plain", "En_US", c.bytes);
        ASSERT_EQ(GSgetNumViews(gs), 1);
        EXPECT_STREQ(GSgetView(gs, 0)->size.value(), c.text) << c.bytes;
    }
}

ViewEntry view(const char* type, const char* lang, const char* size, const char* comments) {
    ViewEntry vi;
    vi.viewtype.set(type);
    vi.language.set(lang);
    vi.size.set(size);
    vi.comments.set(comments);
    return vi;
}

// The written line begins with a blank, and the colon and its blank follow even when nothing else
// does. A null part and an empty one are written alike. Comments bring their own blank, which is
// why a view without a size has two blanks before "note".
TEST(ViewLine, ComposesTypeLanguageSizeAndComments) {
    const struct {
        ViewEntry vi;
        const char* line;
    } cases[] = {
        {view("text/plain", "En_US", "12k", nullptr), " text/plain En_US: <12k>"},
        {view("application/gopher+-menu", "En_US", ".0k", nullptr),
         " application/gopher+-menu En_US: <.0k>"},
        {view("text/plain", "", "", nullptr), " text/plain: "},
        {view("text/plain", nullptr, nullptr, nullptr), " text/plain: "},
        {view("image/gif", "", "3k", "big"), " image/gif: <3k> big"},
        {view("text/plain", "De_DE", "", "note"), " text/plain De_DE:  note"},
        // comments holding "<" follow an empty size in brackets, or they would read as one
        {view("text/plain", "", "", "<b>"), " text/plain: <> <b>"},
        {view("text/plain", "", nullptr, "a<b"), " text/plain: <> a<b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VItoLine(c.vi), c.line);
        // The string already holds a block header, so appending must leave the earlier text in
        // place and give the same line as VItoLine.
        std::string appended = "+VIEWS:\r\n";
        VIappendLine(c.vi, appended);
        EXPECT_EQ(appended, "+VIEWS:\r\n" + std::string(c.line));
    }
}

TEST(ViewLine, IsCutToTheLineBuffer) {
    ViewEntry vi = view(std::string(400, 't').c_str(), "En_US", "1k", nullptr);
    EXPECT_EQ(VItoLine(vi).size(), static_cast<size_t>(kViewLineMax - 1));
    // The limit holds for the view's own line, not for the string it is added to: the "x" comes on
    // top of a line cut as before.
    std::string appended = "x";
    VIappendLine(vi, appended);
    EXPECT_EQ(appended, "x" + VItoLine(vi));
    // A cut that would leave an opened size or a lone blank before the comments drops it.
    std::string type(248, 't');
    // Blank, type and " En: " make 1 + 248 + 5 = 254 characters. The one place left would take
    // only the "<", so the size is left out altogether.
    EXPECT_EQ(VItoLine(view(type.c_str(), "En", "12k", nullptr)), " " + type + " En: ");
    type.resize(245);
    // Three characters less in the type make room for "<1>": 1 + 245 + 5 + 3 = 254. The last place
    // would hold just the blank before the comments.
    EXPECT_EQ(VItoLine(view(type.c_str(), "En", "1", "comments")), " " + type + " En: <1>");
}

struct ParseCase {
    const char* line;
    int result;
    const char* type;
    const char* lang;  // nullptr: not set
    const char* size;
    const char* comments;
};

// The parser sets each part as it reaches it, so a line that returns 0 may still leave a type and
// a language behind. What makes a view is the colon followed by a blank: "text/plain: " counts,
// "text/plain:" does not. "<>" sets an empty size, no brackets leave it null, and a missing ">" is
// accepted.
TEST(ViewParse, ReadsTheLineOfAViewsBlock) {
    const ParseCase cases[] = {
        {"text/plain En_US: <12k>", 1, "text/plain", "En_US", "12k", nullptr},
        {"text/plain: <3k>", 1, "text/plain", "", "3k", nullptr},
        {"image/gif: <3k> big picture", 1, "image/gif", "", "3k", "big picture"},
        {"text/plain En_US: <12k", 1, "text/plain", "En_US", "12k", nullptr},
        {"text/plain En_US: later", 1, "text/plain", "En_US", nullptr, "later"},
        {"text/plain: ", 1, "text/plain", "", nullptr, nullptr},  // as written without a size
        {"text/plain: <> <b>", 1, "text/plain", "", "", "<b>"},
        {": ", 1, "", "", nullptr, nullptr},
        {"text/plain:", 0, "text/plain", nullptr, nullptr, nullptr},
        {"text/plain", 0, "text/plain", nullptr, nullptr, nullptr},
        {"text/plain ", 0, "text/plain", nullptr, nullptr, nullptr},
        {"text/plain En_US", 0, "text/plain", "En_US", nullptr, nullptr},
        {"text/plain En_US:", 0, "text/plain", "En_US", nullptr, nullptr},
        {"", 0, "", nullptr, nullptr, nullptr},
    };
    for (const ParseCase& c : cases) {
        // A new entry for each line, since a null expected below means that this very line did not
        // set the field.
        ViewEntry vi;
        EXPECT_EQ(VIfromLine(vi, c.line), c.result) << c.line;
        EXPECT_STREQ(vi.viewtype.value(), c.type) << c.line;
        // EXPECT_STREQ takes two null pointers as equal but tells null from "", which separates a
        // language left out before the colon from one never reached.
        EXPECT_STREQ(vi.language.value(), c.lang) << c.line;
        EXPECT_STREQ(vi.size.value(), c.size) << c.line;
        EXPECT_STREQ(vi.comments.value(), c.comments) << c.line;
    }
}

// A head too long for the line is refused with 0, not stored in part. The second length just fits
// and is accepted, although nothing of the size would fit after it.
TEST(ViewParse, ATypeAndLanguageThatLeaveNoRoomForTheSizeAreNoView) {
    ViewEntry vi;
    std::string language(250, 'L');  // " text/plain " and ": " make 263 bytes
    EXPECT_EQ(VIfromLine(vi, ("text/plain " + language + ": <1k>").c_str()), 0);
    language.resize(241);  // 253 bytes and ": " fill the line
    EXPECT_EQ(VIfromLine(vi, ("text/plain " + language + ": <1k>").c_str()), 1);
}

TEST(ViewParse, AWrittenViewReadsBack) {
    ViewEntry out = view("image/gif", "En_US", "3k", "big");
    std::string line = VItoLine(out);
    ViewEntry in;
    // VItoLine puts a blank first that the parser's input does not have, so reading starts one
    // character later.
    ASSERT_EQ(VIfromLine(in, line.c_str() + 1), 1);
    EXPECT_EQ(VItoLine(in), line);
}

// Without a language there is no trailing blank, and without a type the language is dropped too.
TEST(ViewName, TypeAndLanguageForTheDispatcher) {
    EXPECT_EQ(VIgetViewnLang(view("text/plain", "En_US", "1k", nullptr)), "text/plain En_US");
    EXPECT_EQ(VIgetViewnLang(view("text/plain", "", "1k", nullptr)), "text/plain");
    EXPECT_EQ(VIgetViewnLang(view(nullptr, "En_US", nullptr, nullptr)), "");
}

TEST(ViewsFromBlock, OnlyAViewsBlockAddsItsParsableLines) {
    AttrBlock bl;
    bl.name.set("Views");
    BLaddText(bl, "text/plain En_US: <1k>");
    BLaddText(bl, "text/plain");  // a type alone is no view
    BLaddText(bl, "application/pdf: <2k>");
    PtrArray<ViewEntry> views(10);
    VIAfromBL(views, bl);
    ASSERT_EQ(views.count(), 2);
    EXPECT_STREQ(views[0].language.value(), "En_US");
    // The line that failed to parse left no half-filled entry, so the third line's view has index
    // 1.
    EXPECT_STREQ(views[1].viewtype.value(), "application/pdf");
    // This comparison needs a non-null pointer: a parsed line without a language sets "".
    EXPECT_EQ(views[1].language.value(), std::string(""));

    // The same lines under another block name neither add views nor clear those already read.
    bl.name.set("ABSTRACT");
    VIAfromBL(views, bl);
    EXPECT_EQ(views.count(), 2);
}

}  // namespace
