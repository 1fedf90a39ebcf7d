// Gopher+ attribute listings (the ".cache+" files, replies of other servers): reading never
// crashes or runs past a buffer, every item lands in the menu, and a listing the server wrote
// reads back to itself: the writer's output, read and written again, is the same bytes with
// the same number of items.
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
    std::string written = reread(std::string(reinterpret_cast<const char*>(data), size), first);
    if (first < 0) return 0;
    int count = 0;
    std::string again = reread(written, count);
    if (count != first) abort();
    if (again != written) abort();  // the server's own listing did not read back to itself
    return 0;
}
