// ViewEntry: one Gopher+ view of an item (a content type, its language and its size), and
// the view line of a "+VIEWS:" block in both directions.
#pragma once

#include <string>

#include "io/counted_string.h"
#include "io/ptr_array.h"

class AttrBlock;

constexpr int kViewLineMax = 256;  // a view line holds at most 255 bytes

class ViewEntry {
  public:
    void init();

    CountedString viewtype;  // application/gopher+-menu
    CountedString language;  // En_US
    CountedString size;      // 12k
    CountedString comments;  // anything after the size
};

// " type[ language]: <size>[ comments]", or ": " in place of the size part when there is no
// size; cut to kViewLineMax - 1 bytes.
std::string VItoLine(const ViewEntry& vi);
void VIappendLine(const ViewEntry& vi, std::string& out);  // appends VItoLine(vi) to out
// Reads a view from a block line (without its leading blank): 1 when the line held a type,
// a language part and something after it, 0 otherwise.
[[nodiscard]] int VIfromLine(ViewEntry& vi, const char* line);
// "type language", or the type alone when the language is empty; "" without a type.
std::string VIgetViewnLang(const ViewEntry& vi);
// Appends the views of a block named VIEWS (any case); other blocks add nothing.
void VIAfromBL(PtrArray<ViewEntry>& views, const AttrBlock& bl);
