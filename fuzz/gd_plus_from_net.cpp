// Gopher+ attribute listings (the ".cache+" files, replies of other servers): reading never
// crashes or runs past a buffer, every item lands in the menu, a listing the server wrote
// reads back with the same number of items, and writing and reading settle on one text
// within a few rounds (a view line that its own form cannot carry, such as an empty size
// before comments holding "<", changes once more before it settles).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/byte_source.h"
#include "object/gopher_menu.h"
#include "object/wire_text.h"

namespace {

std::string listing_text(const GopherMenu& gd) {
    std::string out;
    for (int i = 0; i < gd.count(); i++) GSplusAppend(gd[i], nullptr, nullptr, out);
    return out;
}

std::string reread(const std::string& text, int& count) {
    BufferSource src(text);
    GopherMenu gd;
    count = GDplusfromNet(gd, src);
    if (count != gd.count()) abort();
    return listing_text(gd);
}

}  // namespace

constexpr int kRounds = 8;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int first = 0;
    std::string text = reread(std::string(reinterpret_cast<const char*>(data), size), first);
    if (first < 0) return 0;
    for (int round = 0; round < kRounds; round++) {
        int count = 0;
        std::string next = reread(text, count);
        if (count != first) abort();
        if (next == text) return 0;
        text = next;
    }
    abort();  // never settled
}
