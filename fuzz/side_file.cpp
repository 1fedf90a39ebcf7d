// The side-file reader over arbitrary bytes: the result is 0 or 1, an item typed "-" is
// hidden, and no field is longer than a line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz_check.h"
#include "io/byte_source.h"
#include "publish/directory_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferSource src(std::string_view(reinterpret_cast<const char*>(data), size));
    GopherItem gs;
    gs.type = '0';
    gs.title.set("entry");
    gs.path.set("0/docs/entry");
    gs.host.set("me.example");
    gs.port = 70;
    int keep = Process_Side(src, gs);
    check(keep == 0 || keep == 1);
    if (gs.type == '-') check(keep == 0);
    check(src.remaining() == 0);
    for (const CountedString* s : {&gs.title, &gs.path, &gs.host})
        check(std::strlen(s->c_str()) < static_cast<size_t>(kSideLineMax));
    return 0;
}
