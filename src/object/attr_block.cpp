#include "object/attr_block.h"

#include <cstring>
#include <string>
#include <utility>

#include "io/byte_source.h"
#include "io/netio.h"
#include "io/openers.h"
#include "io/text.h"
#include "object/gopher_item.h"
#include "object/wire_text.h"

namespace {

// A text line read back is kept up to this size; the rest of a longer line is dropped.
constexpr size_t kTextLineKeep = 64 * 1024;

void release_content(AttrBlock& bl) {
    bl.content.file.init();
    bl.content.text.init();
    bl.content.item.reset();
}

}  // namespace

AttrBlock::AttrBlock() = default;
AttrBlock::~AttrBlock() = default;
AttrBlock::AttrBlock(const AttrBlock& other) {
    *this = other;
}

AttrBlock& AttrBlock::operator=(const AttrBlock& other) {
    if (this == &other) return *this;
    name = other.name;
    switch (other.kind) {
        case BLOCK_FILE:
            BLsetFile(*this, other.content.file.value());
            break;
        case BLOCK_TEXT:
            BLsetText(*this, &other.content.text);
            break;
        case BLOCK_ITEM:
            BLsetGref(*this, other.content.item ? std::make_unique<GopherItem>(*other.content.item)
                                                : nullptr);
            break;
        default:
            // A copy is a copy: stale content of a reused slot must not survive.
            release_content(*this);
            kind = BLOCK_NONE;
            break;
    }
    return *this;
}

AttrBlock::AttrBlock(AttrBlock&& other) noexcept {
    *this = std::move(other);
}

AttrBlock& AttrBlock::operator=(AttrBlock&& other) noexcept {
    if (this == &other) return *this;
    name = std::move(other.name);
    kind = std::exchange(other.kind, BLOCK_NONE);
    content.file = std::move(other.content.file);
    content.text = std::move(other.content.text);
    content.item = std::move(other.content.item);
    return *this;
}

void AttrBlock::init() {
    name.init();
    content.file.init();
    content.text.init();
    if (content.item) content.item->init();
}

std::unique_ptr<AttrBlock> BLnew() {
    return std::make_unique<AttrBlock>();
}

void BLsetFile(AttrBlock& bl, const char* path) {
    release_content(bl);
    bl.kind = BLOCK_FILE;
    bl.content.file.set(path);
}

void BLsetText(AttrBlock& bl, const PtrArray<CountedString>* lines) {
    if (bl.kind != BLOCK_TEXT) {
        release_content(bl);
        bl.kind = BLOCK_TEXT;
    }
    if (lines != nullptr) bl.content.text = *lines;
}

void BLaddText(AttrBlock& bl, const char* line) {
    BLsetText(bl, nullptr);
    CountedString s(line);
    bl.content.text.push(s);
}

void BLsetGref(AttrBlock& bl, std::unique_ptr<GopherItem> gs) {
    release_content(bl);
    bl.kind = BLOCK_ITEM;
    bl.content.item = std::move(gs);
}

int BLgetNumLines(const AttrBlock& bl) {
    return bl.kind == BLOCK_TEXT ? bl.content.text.count() : -1;
}

const char* BLgetLine(const AttrBlock& bl, int i) {
    if (bl.kind != BLOCK_TEXT || i < 0 || i >= bl.content.text.count()) return nullptr;
    return bl.content.text[i].value();
}

int BLAsearch(const PtrArray<AttrBlock>* blocks, const char* name) {
    if (blocks == nullptr || name == nullptr) return -1;
    for (int i = 0; i < blocks->count(); i++) {
        const char* n = (*blocks)[i].name.value();
        if (n != nullptr && std::strcmp(n, name) == 0) return i;
    }
    return -1;
}

namespace {

// A file's lines, read in pieces of at most 511 bytes as they are now, without line ends. The
// path is one of the data tree, opened confined: the file may have been swapped for a link
// since the scan found it.
std::vector<std::string> file_lines(const char* path) {
    std::vector<std::string> lines;
    if (path == nullptr) return lines;
    FilePtr f = rfopen(path, "r");
    if (!f) return lines;
    char piece[kBlockLineMax];
    while (std::fgets(piece, sizeof piece, f.get()) != nullptr) {
        std::string line = piece;
        cut_line_end(line);
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::vector<std::string> BLcontentLines(const AttrBlock& bl) {
    if (bl.kind == BLOCK_FILE) return file_lines(bl.content.file.value());
    std::vector<std::string> lines;
    for (int i = 0; i < BLgetNumLines(bl); i++) lines.push_back(bl.content.text[i].c_str());
    return lines;
}

void BLappendText(const AttrBlock& bl, std::string& out) {
    // "+NAME:" fits a block line; a longer name is cut, the colon stays.
    std::string name = bl.name.c_str();
    cut_to(name, kBlockLineMax - 3);
    out += '+';
    out += name;
    out += ':';
    switch (bl.kind) {
        case BLOCK_ITEM:
            out += ' ';
            if (bl.content.item) out += GSmenuLine(*bl.content.item, nullptr);
            break;
        case BLOCK_TEXT:
            out += "\r\n";
            for (int i = 0; i < bl.content.text.count(); i++) {
                out += ' ';
                out += bl.content.text[i].c_str();
                out += "\r\n";
            }
            break;
        case BLOCK_FILE:
            out += "\r\n";
            for (const std::string& line : file_lines(bl.content.file.value())) {
                out += ' ';
                out += line;
                out += "\r\n";
            }
            break;
        default:
            break;
    }
}

int BLtoNet(const AttrBlock& bl, int sock) {
    std::string out;
    BLappendText(bl, out);
    return writestring(sock, out.c_str());
}

namespace {

constexpr int kLineFollows = 2;

// The start of the next line of a block: -1 on a read error, 0 at the listing's end (the
// input ends, or a "." line, which is consumed), 1 when the next block begins (its "+" is
// taken), kLineFollows when a line of this block follows; c is then its first character.
int next_block_line(ByteSource& src, char& c) {
    int rc = src.readbuf(&c, 1);
    if (rc <= 0) return rc < 0 ? -1 : 0;
    if (c == '+') return 1;
    if (c == '.') {
        (void)skip_rest_of_line(src);  // the end line: the listing is over either way
        return 0;
    }
    return kLineFollows;
}

// After an item block's menu line: skips lines up to the next block or the listing's end.
int skip_to_next_block(ByteSource& src) {
    char c;
    int rc;
    while ((rc = next_block_line(src, c)) == kLineFollows) {
        if (c != '\n' && skip_rest_of_line(src) < 0) return -1;
    }
    return rc;
}

int read_item_block(AttrBlock& bl, ByteSource& src) {
    auto gs = GSnew();
    // The block keeps what was read of the item; a read error fails the skip below too.
    (void)GSfromNet(*gs, src);
    BLsetGref(bl, std::move(gs));
    return skip_to_next_block(src);
}

int read_text_lines(AttrBlock& bl, ByteSource& src) {
    BLsetText(bl, nullptr);
    char c;
    int rc;
    while ((rc = next_block_line(src, c)) == kLineFollows) {
        if (c == '\n') continue;  // an empty line: nothing to drop
        if (c != ' ') {
            if (skip_rest_of_line(src) < 0) return -1;
            continue;
        }
        std::string line;
        if (read_delimited(src, '\n', &line, kTextLineKeep) < 0) return -1;
        cut_line_end(line);  // the CR before the line feed
        BLaddText(bl, line.c_str());
    }
    return rc;
}

}  // namespace

int BLfromNet(AttrBlock& bl, ByteSource& src, const char* name) {
    bl.name.set(name);
    char c;
    int rc = src.readbuf(&c, 1);
    if (rc <= 0) {
        BLsetText(bl, nullptr);
        return rc < 0 ? -1 : 0;
    }
    if (c == ' ') return read_item_block(bl, src);
    if (c != '\n' && skip_rest_of_line(src) < 0) return -1;
    return read_text_lines(bl, src);
}

int BLfromNet(AttrBlock& bl, int sock, const char* name) {
    FileStream* src = CheckGfio(sock);
    if (src == nullptr) return -1;
    return BLfromNet(bl, *src, name);
}
