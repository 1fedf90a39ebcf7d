// AttrBlock: one Gopher+ attribute block ("+NAME:" and its lines), holding nothing, the path
// of a file sent at the moment of writing, text lines, or one menu item; and the block's
// text on the wire in both directions.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/counted_string.h"
#include "io/ptr_array.h"

class ByteSource;
class GopherItem;

enum BlockKind : int { BLOCK_NONE = 0, BLOCK_FILE = 1, BLOCK_TEXT = 2, BLOCK_ITEM = 3 };

constexpr int kBlockLineMax = 512;  // block lines are read and written in pieces of 511 bytes

class AttrBlock {
  public:
    AttrBlock();
    ~AttrBlock();
    AttrBlock(const AttrBlock& other);
    AttrBlock& operator=(const AttrBlock& other);
    // Moving hands the name and the content over; the source is left empty, of no kind.
    AttrBlock(AttrBlock&& other) noexcept;
    AttrBlock& operator=(AttrBlock&& other) noexcept;

    // Clears the name and empties the content; the kind stays.
    void init();

    CountedString name;  // ABSTRACT, ASK, ...
    int kind = BLOCK_NONE;
    struct Content {
        CountedString file;                       // BLOCK_FILE: the file's path from the data root
        PtrArray<CountedString> text{kOnDemand};  // BLOCK_TEXT: lines without blank or line end
        std::unique_ptr<GopherItem> item;         // BLOCK_ITEM
    } content;
};

std::unique_ptr<AttrBlock> BLnew();

void BLsetFile(AttrBlock& bl, const char* path);
// Makes bl a text block (emptied unless it already was one); a given list replaces the lines.
void BLsetText(AttrBlock& bl, const PtrArray<CountedString>* lines);
void BLaddText(AttrBlock& bl, const char* line);
// The block takes the item over.
void BLsetGref(AttrBlock& bl, std::unique_ptr<GopherItem> gs);

// Lines of a text block; -1 and null for other kinds.
int BLgetNumLines(const AttrBlock& bl);
const char* BLgetLine(const AttrBlock& bl, int i);
// The text the block stands for, line by line: a text block's lines, or the lines of a file
// block's file as it is now (in the pieces the wire form sends); none for other kinds.
std::vector<std::string> BLcontentLines(const AttrBlock& bl);

// Index of the first block named exactly name, or -1 (also for a null array).
int BLAsearch(const PtrArray<AttrBlock>* blocks, const char* name);

// Writes the block: "+NAME:" then its content (see attr_block.cpp). Returns writestring's
// result (0, or -1 when a write failed).
[[nodiscard]] int BLtoNet(const AttrBlock& bl, int sock);
// Reads a block whose "+NAME:" the caller has consumed: 1 when another block follows (its
// '+' is consumed), 0 when the input or the listing ended, -1 on a read error.
[[nodiscard]] int BLfromNet(AttrBlock& bl, ByteSource& src, const char* name);
[[nodiscard]] int BLfromNet(AttrBlock& bl, int sock, const char* name);
