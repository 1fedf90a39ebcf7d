// The extension table: how a file of the data tree is published, decided by the ending of
// its name. Rows keep the order of the configuration lines; every search walks them in that
// order and the first match wins.
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "io/counted_string.h"
#include "io/ptr_array.h"
#include "io/regex.h"

// Kinds of rows.
constexpr int EXT_VIEW = 1;           // VIEWEXT: an item of a type with a Gopher+ view
constexpr int EXT_IGNORE = 2;         // IGNORE: not shown in menus
constexpr int EXT_BLOCK = 4;          // BLOCKEXT: a Gopher+ block of the item without the ending
constexpr int EXT_BLOCKREF = 5;       // BLOCKREFEXT: stored only
constexpr int EXT_DECODER = 6;        // DECODER: served through a decoder program
constexpr int EXT_PATTERN_BIT = 128;  // the row's ext is a regular expression
constexpr int EXT_IGNORE_PATT = EXT_IGNORE | EXT_PATTERN_BIT;  // IGNORE_PATT

constexpr int kExtTokenMax = 63;     // characters in the ending, type, prefix, view or argument
constexpr int kExtLanguageMax = 15;  // characters in the language
constexpr int kExtPathMax = 512;     // a found file's path holds at most 511 characters

struct ExtEntry {
    char type = 0;           // item type of a view row, else 0
    CountedString view;      // content type of a view row
    CountedString language;  // language of a view row; "" when the line gives none
    CountedString prefix;    // selector prefix of a view row
    CountedString ext;       // the ending; for an ignore-pattern row the expression
    int kind = -1;           // EXT_*; -1 in a fresh entry
    CountedString argument;  // block name of a block row, program of a decoder row
    SharedPattern pattern;   // the compiled ext of an ignore-pattern row
};

inline void EXcpy(ExtEntry& dest, const ExtEntry& src) {
    dest = src;
}

using ExtTable = PtrArray<ExtEntry>;

// Adds the row that the value of one configuration line describes: 1 when added, 0 when the
// text is malformed (empty, a token missing, or a token longer than its limit).
[[nodiscard]] int EXAprocessLine(ExtTable& table, int kind, const char* text);

// The first row of `kind` whose ending ends `name` without regard to case, copied to out:
// 1, or 0 with out untouched. An ignore search also tries the ignore patterns, in table
// order; a pattern that does not compile ends the search with 0.
[[nodiscard]] int EXAsearch(const ExtTable& table, ExtEntry& out, const char* name, int kind);
// The same with the ending compared case for case (decoder rows).
[[nodiscard]] int EXAcasedSearch(const ExtTable& table, ExtEntry& out, const char* name, int kind);
// The view row that serves the requested Gopher+ view ("type" or "type language"), copied to
// out: 1, else 0.
[[nodiscard]] int EXAviewSearch(const ExtTable& table, ExtEntry& out, const char* view);
// The path of the file that holds `path` in the requested view, with the letter case found
// on disk and a decoder ending when only the compressed file exists; else `path` itself.
std::string EXAfindFile(const ExtTable& table, const char* path, const char* view);

// The rows of a table arranged for many searches (a directory scan asks four for every entry):
// the rows EXAsearch and EXAcasedSearch would copy, found by the name's endings in hash
// tables instead of a walk over every row. It refers to the table's rows and holds while the
// table does not change. The kinds searched are those of rows (EXT_VIEW to EXT_DECODER).
// The tables are built by the search that follows kWalksBeforeBuild searches answered by
// walking the rows: a scan that types one entry (the lookup of a requested item) builds
// nothing (building them costs about as much as fifty walks).
class ExtIndex {
  public:
    explicit ExtIndex(const ExtTable& table);
    // The row EXAsearch(table, out, name, kind) copies to out, or nullptr when it returns 0.
    const ExtEntry* search(const char* name, int kind) const;
    // The row EXAcasedSearch(table, out, name, kind) copies to out, or nullptr.
    const ExtEntry* cased_search(const char* name, int kind) const;

  private:
    static constexpr int kWalksBeforeBuild = 16;
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // The endings of one length: the characters they begin with, so that a name whose
    // character at that distance from its end begins none is not looked up.
    struct Length {
        size_t length;
        std::bitset<256> first;
    };
    // The rows of one kind by ending: the first row of each ending, and the lengths.
    struct Endings {
        std::unordered_map<std::string, int, Hash, std::equal_to<>> first_row;
        std::vector<Length> lengths;  // ascending
    };
    static constexpr int kKinds = 8;  // row kinds without the pattern bit are below this

    // Whether this search goes by the tables (built now when it is their turn).
    bool indexed() const;
    void build() const;
    int first_ending(const Endings& endings, const char* name, bool cased) const;

    const ExtTable& table_;
    mutable int walks_ = 0;  // searches answered by walking the rows
    mutable bool built_ = false;
    mutable std::array<unsigned char, 256>
        lower_;                                   // each byte in lower case, as strcasecmp sees it
    mutable std::array<Endings, kKinds> folded_;  // endings in lower case
    mutable std::array<Endings, kKinds> cased_;   // endings as written
    mutable std::vector<int> patterns_;           // the ignore-pattern rows, in table order
};
