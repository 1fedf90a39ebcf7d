// Attribute blocks and the Gopher+ attribute listing of an item, on real descriptors and
// read back from bytes.
#include <gtest/gtest.h>

#include <string>

#include "io/byte_source.h"
#include "item_capture.h"
#include "item_fixtures.h"
#include "object/attr_block.h"
#include "object/gopher_item.h"
#include "object/item_url.h"
#include "support/temp_dir.h"

namespace {

// Runs BLtoNet on one end of a socket pair and returns the bytes that arrived at the other. The
// result 0 is checked here, so callers compare only the text.
std::string block_text(const AttrBlock& bl) {
    return capture_writes([&](int fd) { EXPECT_EQ(BLtoNet(bl, fd), 0); });
}

AttrBlock text_block(const char* name, std::initializer_list<const char*> lines) {
    AttrBlock bl;
    bl.name.set(name);
    // Done before the loop so that an empty list still gives a text block. Its header then ends in
    // CR LF, which the header of a block without a kind does not.
    BLsetText(bl, nullptr);
    for (const char* l : lines) BLaddText(bl, l);
    return bl;
}

TEST(BlockWrite, TextBlockLinesBeginWithABlank) {
    EXPECT_EQ(block_text(text_block("ABSTRACT", {"First", "Second"})),
              "+ABSTRACT:\r\n First\r\n Second\r\n");
    EXPECT_EQ(block_text(text_block("EMPTY", {})), "+EMPTY:\r\n");
}

TEST(BlockWrite, KindNoneIsTheHeaderWithoutLineEnd) {
    // A fresh block has no kind until one of the BLset functions gives it one. The writer then
    // stops after the colon and still reports success.
    AttrBlock bl;
    bl.name.set("X");
    EXPECT_EQ(block_text(bl), "+X:");
}

TEST(BlockWrite, ItemBlockIsTheMenuLineAfterABlank) {
    // The last argument sets plus to 1, which adds the final "+" field. The type '0' and the title
    // "t" are joined to "0t" without a separator.
    AttrBlock bl = item_block("INFO", make_entry('0', "t", "0/t", "h", 70, 1));
    EXPECT_EQ(block_text(bl), "+INFO: 0t\t0/t\th\t70\t+\r\n");
}

TEST(BlockWrite, FileBlockSendsTheFileAsItIsNowInPiecesOf511) {
    TempDir dir;
    std::string path = dir.at("abstract");
    AttrBlock bl;
    bl.name.set("ABSTRACT");
    // The file does not exist yet at this point. The block keeps only the path, and BLtoNet opens
    // the file anew for each write, which is why the later change to "changed" shows up without
    // another BLsetFile.
    BLsetFile(bl, path.c_str());
    // Both kinds of line end come out as CR LF, and the last line gets one although the file has
    // none there. The 600 x's exceed one piece, so they become two lines of 511 and 89, each with
    // its own leading blank.
    dir.write("abstract", "one\r\ntwo\n" + std::string(600, 'x') + "\nlast");
    EXPECT_EQ(block_text(bl), "+ABSTRACT:\r\n one\r\n two\r\n " + std::string(511, 'x') + "\r\n " +
                                  std::string(89, 'x') + "\r\n last\r\n");
    dir.write("abstract", "changed\n");
    EXPECT_EQ(block_text(bl), "+ABSTRACT:\r\n changed\r\n");
}

TEST(BlockWrite, FileBlockWithoutFileIsItsHeaderLine) {
    AttrBlock bl;
    bl.name.set("ABSTRACT");
    // A file that cannot be opened is not an error for the writer: block_text still expects 0, and
    // the listing stays well formed with an empty block.
    BLsetFile(bl, "/nonexistent/menud/abstract");
    EXPECT_EQ(block_text(bl), "+ABSTRACT:\r\n");
}

// One input for BLfromNet and what it must give. A result of 1 means another block follows and its
// '+' has been consumed, so left starts with the bare name: "+VIEWS:" leaves "VIEWS:". A result of
// 0 means the end line or the end of input was reached.
struct BlockReadCase {
    const char* name;
    std::string input;  // after "+NAME:"
    int result;
    std::vector<std::string> lines;
    std::string left;
};

TEST(BlockRead, ReadsTextLinesUpToTheNextBlockOrTheEnd) {
    const BlockReadCase cases[] = {
        {"next block",
         "\r\n First\r\n Second\r\n+VIEWS:\r\n",
         1,
         {"First", "Second"},
         "VIEWS:\r\n"},
        {"end line", "\r\n a\r\n.\r\nafter", 0, {"a"}, "after"},
        {"end of input", "\r\n a\r\n b", 0, {"a", "b"}, ""},
        {"lines without blank are dropped",
         "\r\n a\r\nbad line\r\n\r\n  two blanks\n",
         0,
         {"a", " two blanks"},
         ""},
        {"bare line feed header", "\n a\n+X:", 1, {"a"}, "X:"},
        {"header rest is ignored", "junk\r\n a\r\n", 0, {"a"}, ""},
        {"nothing after the name", "", 0, {}, ""},
    };
    for (const BlockReadCase& c : cases) {
        BufferSource src(c.input);
        AttrBlock bl;
        // The name is an argument because the reader starts just after the colon; the caller has
        // already consumed "+ABSTRACT:".
        EXPECT_EQ(BLfromNet(bl, src, "ABSTRACT"), c.result) << c.name;
        EXPECT_STREQ(bl.name.value(), "ABSTRACT") << c.name;
        // Has to stop the test on a mismatch, since the loop below reads as many lines as the case
        // lists.
        ASSERT_EQ(BLgetNumLines(bl), static_cast<int>(c.lines.size())) << c.name;
        for (size_t i = 0; i < c.lines.size(); i++)
            EXPECT_EQ(BLgetLine(bl, static_cast<int>(i)), c.lines[i]) << c.name;
        // The position matters as much as the lines: the caller reads the next block from the same
        // source, so one byte too many or too few would spoil it.
        EXPECT_EQ(unread(src), c.left) << c.name;
    }
}

TEST(BlockRead, ALongLineIsOneLineAndItsMiddleIsNeverABlockHeader) {
    // The line is 600 + 6 + 600 = 1206 bytes long. A reader that took it in pieces and looked for
    // '+' at the start of each piece could mistake the middle for a new block.
    std::string line = std::string(600, 'a') + "+FAKE:" + std::string(600, 'b');
    BufferSource src("\r\n " + line + "\r\n.\r\n");
    AttrBlock bl;
    EXPECT_EQ(BLfromNet(bl, src, "ABSTRACT"), 0);
    ASSERT_EQ(BLgetNumLines(bl), 1);
    EXPECT_EQ(BLgetLine(bl, 0), line);
}

TEST(BlockRead, AnItemBlockHoldsTheMenuLineAndSkipsToTheNextBlock) {
    // Content on the header line itself makes this an item block. "stray" belongs neither to the
    // item nor to a new block and is skipped, and the result 1 reports that "+ADMIN:" follows.
    BufferSource src(" 1Docs\t1/docs\tsrv\t70\t+\r\nstray\r\n+ADMIN:");
    AttrBlock bl;
    EXPECT_EQ(BLfromNet(bl, src, "REF"), 1);
    ASSERT_EQ(bl.kind, BLOCK_ITEM);
    EXPECT_STREQ(bl.content.item->path.value(), "1/docs");
    EXPECT_EQ(bl.content.item->plus, 1);
    // The line functions serve text blocks only: for another kind the count is -1, which differs
    // from the 0 of an empty text block, and a line is null.
    EXPECT_EQ(BLgetNumLines(bl), -1);
    EXPECT_EQ(BLgetLine(bl, 0), nullptr);
}

TEST(BlockWireRoundTrip, ATextBlockReadsBackAsWritten) {
    // The empty last line is written as a lone blank before CR LF. It has to come back as a third,
    // empty line and not be dropped.
    AttrBlock out = text_block("ABSTRACT", {"First", "Second", ""});
    std::string text = block_text(out);
    // Cuts the 10 bytes of "+ABSTRACT:", because BLfromNet expects its input to start after the
    // colon.
    BufferSource src(text.substr(std::string("+ABSTRACT:").size()));
    AttrBlock in;
    EXPECT_EQ(BLfromNet(in, src, "ABSTRACT"), 0);
    EXPECT_EQ(block_text(in), text);
}

TEST(BlockRecord, CopyFollowsTheKindAndInitKeepsIt) {
    AttrBlock file;
    file.name.set("F");
    BLsetFile(file, "/some/path");
    AttrBlock text = text_block("T", {"a", "b"});
    AttrBlock item;
    item.name.set("I");
    auto gs = GSnew();
    gs->title.set("ref");
    // The block takes over the item, so gs is empty from here on and the item is reached through
    // the block.
    BLsetGref(item, std::move(gs));

    // One target goes through all the kinds in turn, starting with old text, so that each
    // assignment must also clear what the former kind left behind.
    AttrBlock dst = text_block("OLD", {"stale"});
    dst = file;
    EXPECT_EQ(dst.kind, BLOCK_FILE);
    EXPECT_STREQ(dst.content.file.value(), "/some/path");
    EXPECT_EQ(BLgetNumLines(dst), -1);
    dst = text;
    EXPECT_EQ(dst.kind, BLOCK_TEXT);
    EXPECT_EQ(BLgetNumLines(dst), 2);
    // The path from the earlier file copy must be gone, or the block would hold content that does
    // not match its kind.
    EXPECT_EQ(dst.content.file.value(), nullptr);
    dst = item;
    ASSERT_EQ(dst.kind, BLOCK_ITEM);
    // The copy owns an item of its own. Two blocks sharing one pointer would free it twice and see
    // each other's changes.
    EXPECT_NE(dst.content.item.get(), item.content.item.get());
    EXPECT_STREQ(dst.content.item->title.value(), "ref");
    AttrBlock none;
    dst = none;
    EXPECT_EQ(dst.kind, BLOCK_NONE);
    EXPECT_EQ(dst.content.item, nullptr);

    // Clears the name and the lines but leaves the kind, so the line count afterwards is 0 and not
    // the -1 of a block without text.
    text.init();
    EXPECT_EQ(text.kind, BLOCK_TEXT);
    EXPECT_EQ(text.name.value(), nullptr);
    EXPECT_EQ(BLgetNumLines(text), 0);
}

TEST(BlockSearch, FindsTheFirstBlockOfTheExactName) {
    PtrArray<AttrBlock> blocks(5);
    blocks.push(text_block("ABSTRACT", {"a"}));
    blocks.push(text_block("ASK", {"q"}));
    blocks.push(text_block("ASK", {"r"}));
    // Of the two blocks named ASK, at 1 and 2, the lower index is returned. Case counts here,
    // unlike in the listing filter, and a null list is searched like an empty one.
    EXPECT_EQ(BLAsearch(&blocks, "ASK"), 1);
    EXPECT_EQ(BLAsearch(&blocks, "ask"), -1);
    EXPECT_EQ(BLAsearch(&blocks, "VIEWS"), -1);
    EXPECT_EQ(BLAsearch(nullptr, "ASK"), -1);
}

TEST(ItemBlocks, SetBlockAppendsOnlyWhenAsked) {
    GopherItem gs;
    // With a last argument of 0 each call makes a new block, even when the name is already there,
    // so two calls give two ASK blocks.
    GSsetBlock(gs, "ASK", "Name:", 0);
    GSsetBlock(gs, "ASK", "Age:", 0);
    EXPECT_EQ(GSgetNumBlocks(gs), 2);
    // With 1 the line joins the first block of that name. The count stays 2, and block 0 now holds
    // "Name:" and "Town:".
    GSsetBlock(gs, "ASK", "Town:", 1);
    ASSERT_EQ(GSgetNumBlocks(gs), 2);
    EXPECT_EQ(BLgetNumLines(*GSgetBlock(gs, 0)), 2);
    EXPECT_STREQ(BLgetLine(*GSgetBlock(gs, 0), 1), "Town:");
    // GSsetAbstract appends despite its name: two calls give one ABSTRACT block with two lines,
    // the third block of the item.
    GSsetAbstract(gs, "one");
    GSsetAbstract(gs, "two");
    ASSERT_EQ(GSgetNumBlocks(gs), 3);
    const AttrBlock* abstract = GSfindBlock(gs, "ABSTRACT");
    ASSERT_NE(abstract, nullptr);
    EXPECT_EQ(BLgetNumLines(*abstract), 2);
    EXPECT_EQ(GSfindBlock(gs, "NONE"), nullptr);
    // An item that never received an attribute must answer the search too, with null.
    GopherItem bare;
    EXPECT_EQ(GSfindBlock(bare, "ASK"), nullptr);
    GSaddBlock(gs, "FILE", "/p");
    EXPECT_EQ(GSgetBlock(gs, 3)->kind, BLOCK_FILE);
}

// An item with every kind of attribute.
GopherItem rich_item() {
    // The expected texts below spell out these values, so a change here needs the same change
    // there.
    GopherItem gs = make_entry('0', "About", "0/about", "srv", 70, 1);
    gs.ttl = 120;
    GSsetAdmin(gs, "Ann <ann@srv>");
    GSsetModDate(gs, "Thu Jan  1 00:00:00 1970 <19700101000000>");
    GSaddView(gs, "text/plain", "En_US", 2048);
    GSsetAbstract(gs, "About us");
    GSsetBlock(gs, "ASK", "Ask: Name?", 0);
    return gs;
}

// The four parts of the full listing, in the order the writer sends them: item, administration,
// views, then the other blocks in the order they were added.
const char* const kInfo = "+INFO: 0About\t0/about\tsrv\t70\t+\r\n";
const char* const kAdmin =
    "+ADMIN:\r\n Admin: Ann <ann@srv>\r\n Mod-Date: Thu Jan  1 00:00:00 1970 "
    "<19700101000000>\r\n TTL: 120\r\n";
// The view size of 2048 bytes is written in units of 1024, hence "<2k>".
const char* const kViews = "+VIEWS:\r\n text/plain En_US: <2k>\r\n";
const char* const kBlocks = "+ABSTRACT:\r\n About us\r\n+ASK:\r\n Ask: Name?\r\n";

// null_filter separates two cases that an empty vector alone cannot express: no filter at all,
// which selects everything, and an empty filter, which leaves only the INFO line.
struct FilterCase {
    const char* name;
    std::vector<const char*> filter;
    bool null_filter;
    std::string listing;
};

class ListingWrite : public testing::TestWithParam<FilterCase> {};

TEST_P(ListingWrite, WritesTheSelectedAttributes) {
    const FilterCase& c = GetParam();
    GopherItem gs = rich_item();
    AttrFilter filter(10);
    for (const char* n : c.filter) filter.push(CountedString(n));
    std::string got = capture_writes([&](int fd) {
        EXPECT_EQ(GSplustoNet(gs, fd, c.null_filter ? nullptr : &filter, nullptr), 0);
    });
    EXPECT_EQ(got, c.listing);
}

// INFO is in each listing, whatever the filter says. ADMIN and VIEWS are selected by their own
// names in any case, while ABSTRACT also brings ASK. The order in the filter does not count:
// "VIEWS", "Admin" still gives ADMIN first.
INSTANTIATE_TEST_SUITE_P(
    Filters, ListingWrite,
    testing::Values(
        FilterCase{"Everything", {}, true, std::string(kInfo) + kAdmin + kViews + kBlocks},
        FilterCase{"EmptyList", {}, false, kInfo},
        FilterCase{
            "AnyOtherNameSelectsAllOtherBlocks", {"ABSTRACT"}, false, std::string(kInfo) + kBlocks},
        FilterCase{"ViewsAnyCase", {"views"}, false, std::string(kInfo) + kViews},
        FilterCase{
            "AdminAndViews", {"VIEWS", "Admin"}, false, std::string(kInfo) + kAdmin + kViews}),
    [](const testing::TestParamInfo<FilterCase>& i) { return std::string(i.param.name); });

TEST(ListingWrite, TheTicketGoesInFrontOfTheSelector) {
    GopherItem gs = rich_item();
    // An empty filter limits the output to the INFO line, the one place where the ticket shows.
    // The ticket brings its own trailing blank, which separates it from the selector.
    AttrFilter none(1);
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GSplustoNet(gs, fd, &none, "*u tk "), 0); }),
              "+INFO: 0About\t*u tk 0/about\tsrv\t70\t+\r\n");
}

TEST(ListingWrite, AdminNeedsBothValuesAndTtlIsOptional) {
    GopherItem gs = rich_item();
    // A negative time to live means none is set, so the TTL line is left out while the rest of the
    // block stays.
    gs.ttl = -1;
    AttrFilter admin(1);
    admin.push(CountedString("ADMIN"));
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GSplustoNet(gs, fd, &admin, nullptr), 0); }),
              std::string(kInfo) +
                  "+ADMIN:\r\n Admin: Ann <ann@srv>\r\n Mod-Date: Thu Jan  1 00:00:00 1970 "
                  "<19700101000000>\r\n");
    // With the date gone the whole ADMIN block disappears, although the administrator is still set
    // and the filter asks for it.
    gs.gplus->moddate.init();
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GSplustoNet(gs, fd, &admin, nullptr), 0); }),
              kInfo);
}

TEST(ListingWrite, OnlyAUrlThatIsNotGopherGetsAUrlBlock) {
    GopherItem web = make_entry('h', "Web", "GET /index.html", "www", 80);
    EXPECT_EQ(capture_writes([&](int fd) { EXPECT_EQ(GSplustoNet(web, fd, nullptr, nullptr), 0); }),
              "+INFO: hWeb\tGET /index.html\twww\t80\r\n+URL:\r\n http://www:80/index.html\r\n");
    GopherItem gopher = web;
    // The stated URL takes the place of the derived one. As it is a gopher URL, no block is
    // written, and the INFO line does not change.
    GSsetURL(gopher, "gopher://srv:70/00/x");
    EXPECT_EQ(
        capture_writes([&](int fd) { EXPECT_EQ(GSplustoNet(gopher, fd, nullptr, nullptr), 0); }),
        "+INFO: hWeb\tGET /index.html\twww\t80\r\n");
}

TEST(ListingWrite, ALineEndInTheUrlCannotStartAnotherBlock) {
    // The selector carries CR LF and what looks like a block header. In the INFO line each of the
    // two bytes becomes a blank; in the URL they become %0d%0a. Sent as they are, they would make
    // a client read a second item.
    GopherItem ftp = make_entry('1', "FTP", "ftp:host\r\n+INFO: 0x@/pub/");
    std::string listing =
        capture_writes([&](int fd) { EXPECT_EQ(GSplustoNet(ftp, fd, nullptr, nullptr), 0); });
    EXPECT_EQ(listing,
              "+INFO: 1FTP\tftp:host  +INFO: 0x@/pub/\tsrv\t70\r\n"
              "+URL:\r\n ftp://host%0d%0a+INFO: 0x/pub/\r\n");
}

TEST(ListingRead, ReadsEveryAttributeOfAnItem) {
    std::string listing = std::string(kAdmin) + kViews + kBlocks +
                          "+URL:\r\n http://www/x\r\n+INFO: 1Next\t1/n\tsrv\t70\r\n";
    // The input starts with the menu line itself, because the reader expects "+INFO: " to have
    // been consumed already.
    BufferSource src(std::string("0About\t0/about\tsrv\t70\t+\r\n") + listing);
    GopherItem gs;
    // The result 1 says that the "+INFO: " of a following item has been consumed, so a second call
    // on the same source can start at once.
    EXPECT_EQ(GSplusfromNet(gs, src), 1);
    EXPECT_STREQ(gs.title.value(), "About");
    EXPECT_STREQ(GSgetAdmin(gs), "Ann <ann@srv>");
    EXPECT_STREQ(GSgetModDate(gs), "Thu Jan  1 00:00:00 1970 <19700101000000>");
    EXPECT_EQ(gs.ttl, 120);
    ASSERT_EQ(GSgetNumViews(gs), 1);
    EXPECT_EQ(VItoLine(*GSgetView(gs, 0)), " text/plain En_US: <2k>");
    // Only ABSTRACT and ASK are kept as blocks. The contents of ADMIN, VIEWS and URL went into
    // their own fields and would be listed twice if they were kept here too.
    ASSERT_EQ(GSgetNumBlocks(gs), 2);
    EXPECT_STREQ(GSgetBlock(gs, 0)->name.value(), "ABSTRACT");
    EXPECT_STREQ(GSgetBlock(gs, 1)->name.value(), "ASK");
    EXPECT_EQ(GSgetURL(gs), std::optional<std::string>("http://www/x"));
    // The next item's menu line is where the reader stopped.
    GopherItem next;
    EXPECT_EQ(GSplusfromNet(next, src), 0);
    EXPECT_STREQ(next.path.value(), "1/n");
}

TEST(ListingRead, AnAdminBlockWithOtherLinesIsAlsoKeptWhole) {
    // "Note" has no field of its own. To keep it from being lost, the block is stored with all
    // three lines, besides the values taken from it.
    BufferSource src("0a\t0/a\th\t70\r\n+ADMIN:\r\n Admin: A <a@h>\r\n Note: x\r\n TTL: 9\r\n");
    GopherItem gs;
    EXPECT_EQ(GSplusfromNet(gs, src), 0);
    EXPECT_STREQ(GSgetAdmin(gs), "A <a@h>");
    EXPECT_EQ(gs.ttl, 9);
    ASSERT_EQ(GSgetNumBlocks(gs), 1);
    EXPECT_STREQ(GSgetBlock(gs, 0)->name.value(), "ADMIN");
    EXPECT_EQ(BLgetNumLines(*GSgetBlock(gs, 0)), 3);
}

// Covers the codes other than a plain 1: 0 when the item was the last, -1 when its menu line was
// unusable, whether or not another item follows, and -2 when there was no input or the listing
// broke off in a place where a block should start.
TEST(ListingRead, ResultCodes) {
    const struct {
        const char* name;
        std::string input;
        int result;
    } cases[] = {
        {"end of input", "", -2},
        {"last item", "0a\t0/a\th\t70\r\n", 0},
        {"end line", "0a\t0/a\th\t70\r\n.\r\n", 0},
        {"unusable line then next", "6a\t0/a\th\t70\r\n+INFO: 0b\t0/b\th\t70\r\n", -1},
        {"unusable line then end", "6a\t0/a\th\t70\r\n", -1},
        {"stray byte", "0a\t0/a\th\t70\r\n?bad\r\n", -2},
        {"attribute name cut off", "0a\t0/a\th\t70\r\n+", -2},
        {"listing ends inside a block", "0a\t0/a\th\t70\r\n+ABSTRACT:\r\n x\r\n.\r\n", 0},
    };
    for (const auto& c : cases) {
        BufferSource src(c.input);
        GopherItem gs;
        EXPECT_EQ(GSplusfromNet(gs, src), c.result) << c.name;
    }
}

}  // namespace
