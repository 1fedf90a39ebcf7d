// A menu written in the plain form and as a Gopher+ listing and read back gives back every
// field that the form carries.
#include <gtest/gtest.h>

#include <string>

#include "io/byte_source.h"
#include "item_capture.h"
#include "item_fixtures.h"
#include "object/gopher_menu.h"
#include "object/item_url.h"
#include "object/wire_text.h"
#include "support/temp_dir.h"

namespace {

const char kAcceptedTypes[] = "!01245789;IMPTghis";

// Every accepted type, each flag combination, texts with the characters that frame other
// parts of the forms (but no TAB, CR or LF, which a menu line never carries).
GopherMenu sample_menu(const std::string& abstract_file) {
    GopherMenu gd;
    for (int i = 0; kAcceptedTypes[i] != '\0'; i++) {
        char type = kAcceptedTypes[i];
        GopherItem gs;
        gs.type = type;
        gs.title.set("Title " + std::to_string(i) + ": +INFO. <a&b> \xc3\xa9");
        gs.path.set(std::string(1, type) + "/dir/file " + std::to_string(i) + "+:.");
        gs.host.set("host" + std::to_string(i) + ".example");
        gs.port = 70 + i;
        gs.num = i;     // not carried by either form
        gs.weight = 2;  // not carried by either form
        gs.plus = i % 2;
        gs.ask = i % 3 == 0;
        if (gs.plus || gs.ask) {
            GSsetAdmin(gs, "Ann Admin <ann@example>");
            GSsetModDate(gs, "Thu Jan  1 00:00:00 1970 <19700101000000>");
            gs.ttl = i % 4 == 0 ? -1 : 30 * i;
            GSaddView(gs, "text/plain", "En_US", 100 * i);
            GSaddView(gs, "application/pdf", "", 5000 * i);
            GSsetAbstract(gs, "First line of the abstract");
            GSsetAbstract(gs, " indented: +not a block");
            GSsetBlock(gs, "ASK", "Ask: Your name?", 0);
            if (i % 5 == 1) GSaddBlock(gs, "FILEABSTRACT", abstract_file.c_str());
            if (i % 5 == 2) {
                GSplus(gs).blocks.push(
                    item_block("REF", make_entry('1', "Related", "1/related", "srv", 70, 1)));
            }
        }
        GDaddGS(gd, gs);
    }
    GopherItem empty;
    empty.type = 'i';
    empty.title.set("");
    empty.path.set("");
    empty.host.set("");
    GDaddGS(gd, empty);
    return gd;
}

void expect_plain_fields(const GopherItem& got, const GopherItem& want, int i) {
    EXPECT_EQ(got.type, want.type) << i;
    EXPECT_STREQ(got.title.value(), want.title.value()) << i;
    EXPECT_STREQ(got.path.value(), want.path.value()) << i;
    EXPECT_STREQ(got.host.value(), want.host.value()) << i;
    EXPECT_EQ(got.port, want.port) << i;
    // "?" reads back as both flags.
    EXPECT_EQ(got.plus, want.plus || want.ask) << i;
    EXPECT_EQ(got.ask, want.ask) << i;
}

std::string block_lines(const AttrBlock& bl) {
    std::string out = bl.name.c_str();
    for (int j = 0; j < BLgetNumLines(bl); j++) out += std::string("|") + BLgetLine(bl, j);
    return out;
}

TEST(MenuRoundTrip, PlainFormGivesBackTypeTitleSelectorHostPortAndFlags) {
    TempDir dir;
    GopherMenu out = sample_menu(dir.write("abstract", "x\n"));
    std::string wire = capture_writes([&](int fd) { EXPECT_EQ(GDtoNet(out, fd, 0, nullptr), 0); });
    BufferSource src(wire + ".\r\n");
    GopherMenu in;
    GDfromNet(in, src);
    ASSERT_EQ(in.count(), out.count());
    for (int i = 0; i < out.count(); i++) {
        expect_plain_fields(in[i], out[i], i);
        EXPECT_EQ(in[i].num, 0) << i;
        EXPECT_EQ(in[i].weight, 0) << i;
        EXPECT_EQ(GSgetNumBlocks(in[i]), -1) << i;
    }
}

TEST(MenuRoundTrip, GopherPlusListingGivesBackEveryAttribute) {
    TempDir dir;
    GopherMenu out = sample_menu(dir.write("abstract", "file line one\r\nfile line two\n"));
    std::string wire =
        capture_writes([&](int fd) { EXPECT_EQ(GDplustoNet(out, fd, nullptr, nullptr), 0); });
    BufferSource src(wire);
    GopherMenu in;
    ASSERT_EQ(GDplusfromNet(in, src), out.count());
    ASSERT_EQ(in.count(), out.count());
    for (int i = 0; i < out.count(); i++) {
        const GopherItem& got = in[i];
        const GopherItem& want = out[i];
        expect_plain_fields(got, want, i);
        EXPECT_EQ(GSgetURL(got), GSgetURL(want)) << i;
        EXPECT_STREQ(GSgetAdmin(got), GSgetAdmin(want)) << i;
        EXPECT_STREQ(GSgetModDate(got), GSgetModDate(want)) << i;
        EXPECT_EQ(got.ttl, want.ttl) << i;
        ASSERT_EQ(GSgetNumViews(got), GSgetNumViews(want)) << i;
        for (int v = 0; v < GSgetNumViews(want); v++)
            EXPECT_EQ(VItoLine(*GSgetView(got, v)), VItoLine(*GSgetView(want, v))) << i;
        int blocks = GSgetNumBlocks(want) < 0 ? 0 : GSgetNumBlocks(want);
        ASSERT_EQ(GSgetNumBlocks(got), blocks) << i;
        for (int b = 0; b < blocks; b++) {
            const AttrBlock& w = *GSgetBlock(want, b);
            const AttrBlock& g = *GSgetBlock(got, b);
            if (w.kind == BLOCK_FILE) {
                // A file block reads back as a text block holding the file's lines.
                EXPECT_EQ(block_lines(g), "FILEABSTRACT|file line one|file line two") << i;
            } else if (w.kind == BLOCK_ITEM) {
                ASSERT_EQ(g.kind, BLOCK_ITEM) << i;
                expect_plain_fields(*g.content.item, *w.content.item, i);
            } else {
                EXPECT_EQ(block_lines(g), block_lines(w)) << i;
            }
        }
    }
}

TEST(MenuRoundTrip, AWebItemsUrlComesBackAsItsUrl) {
    GopherMenu out;
    GopherItem web = make_entry('h', "Web page", "GET /a b.html", "www.example", 80, 1);
    GDaddGS(out, web);
    std::string wire =
        capture_writes([&](int fd) { EXPECT_EQ(GDplustoNet(out, fd, nullptr, nullptr), 0); });
    BufferSource src(wire);
    GopherMenu in;
    ASSERT_EQ(GDplusfromNet(in, src), 1);
    EXPECT_EQ(GSgetURL(in[0]), std::optional<std::string>("http://www.example:80/a%20b.html"));
    EXPECT_EQ(GSgetURL(in[0]), GSgetURL(web));
}

// Reads a listing and writes it back in the server's own form.
std::string read_and_write(const std::string& listing) {
    BufferSource src(listing);
    GopherMenu gd;
    EXPECT_GE(GDplusfromNet(gd, src), 0);
    std::string out;
    for (int i = 0; i < gd.count(); i++) GSplusAppend(gd[i], nullptr, nullptr, out);
    return out;
}

// A listing with one view line.
std::string with_view(const std::string& line) {
    return "+INFO: 0A\ta\th\t70\t+\r\n+VIEWS:\r\n " + line + "\r\n";
}

TEST(MenuRoundTrip, AListingTheServerWroteReadsBackToItself) {
    const std::string listings[] = {
        // comments holding "<" after an empty size once lost one "<>" per round
        "+INFO: 0\t\t\t\n+VIEWS:\n : <><><><><><><><><>",
        // a view without a size is written "type: " and was then dropped on reading
        "+INFO: 0A\ta\th\t70\t+\r\n+VIEWS:\r\n text/plain: <\r\n",
        // a later ADMIN block kept whole for its other line took the values over
        "+INFO: 0A\ta\th\t70\t+\r\n+ADMIN:\r\n Admin: Ann\r\n Mod-Date: 1\r\n Note: x\r\n"
        "+ADMIN:\r\n Admin: Bob\r\n Mod-Date: 2\r\n",
        // an explicit gopher URL is not written, and the URL computed instead was
        "+INFO: 0A\tftp:host@/f\th\t70\t+\r\n+URL:\r\n gopher://h:70/0x\r\n",
        // view lines cut to their 255 bytes: in the language (": " gone), right after the
        // "<" of the size, right after the blank before the comments
        with_view("text/plain " + std::string(250, 'L') + ": <1k>"),
        with_view(std::string(248, 't') + " En: <12k>"),
        with_view(std::string(245, 't') + " En: <1> comments"),
    };
    for (const std::string& listing : listings) {
        std::string written = read_and_write(listing);
        EXPECT_NE(written, "") << listing;
        EXPECT_EQ(read_and_write(written), written) << listing;
    }
}

}  // namespace
