// Plain menu lines from anywhere (search scripts, other servers): reading never crashes or
// runs past a buffer, the menu's selector index agrees with a scan, and what the server
// writes for the menu reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/byte_source.h"
#include "object/gopher_menu.h"
#include "object/wire_text.h"

namespace {

std::string plain_text(const GopherMenu& gd) {
    std::string out;
    for (int i = 0; i < gd.count(); i++) out += GSmenuLine(gd[i], nullptr);
    return out;
}

void check_index(const GopherMenu& gd) {
    for (int i = 0; i < gd.count(); i++) {
        const char* sel = gd[i].path.value();
        int found = GDSearch(&gd, sel);
        if (sel == nullptr || std::strlen(sel) < 2) {
            if (found != -1) abort();
            continue;
        }
        if (found < 0 || found > i) abort();
        if (std::strcmp(gd[found].path.value() + 1, sel + 1) != 0) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferSource src(std::string(reinterpret_cast<const char*>(data), size));
    GopherMenu gd;
    GDfromNet(gd, src);
    check_index(gd);
    for (int i = 0; i < gd.count(); i++)
        if (gd[i].type == 'X') abort();

    std::string once = plain_text(gd);
    BufferSource again(once + ".\r\n");
    GopherMenu back;
    GDfromNet(back, again);
    if (back.count() != gd.count()) abort();
    if (plain_text(back) != once) abort();

    GDsort(back);
    check_index(back);
    if (back.count() > 0) {
        GDdeleteGS(back, back.count() / 2);
        check_index(back);
    }
    return 0;
}
