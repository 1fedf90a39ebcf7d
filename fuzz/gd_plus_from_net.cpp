// Gopher+ attribute listings (the ".cache+" files, replies of other servers): reading never
// crashes or runs past a buffer, every item lands in the menu, and once the server has
// written a listing, reading and writing it again gives the same text.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int first = 0;
    std::string once = reread(std::string(reinterpret_cast<const char*>(data), size), first);
    if (first < 0) return 0;
    int second = 0;
    int third = 0;
    std::string twice = reread(once, second);
    std::string thrice = reread(twice, third);
    if (second != first || third != first) abort();
    if (thrice != twice) abort();
    return 0;
}
