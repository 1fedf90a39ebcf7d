// View lines of a "+VIEWS:" block: parsing never crashes or reads past the line, and the
// line composed from what was read fits its buffer and parses again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "object/view_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    ViewEntry vi;
    int rc = VIfromLine(vi, line.c_str());
    if (rc != 0 && rc != 1) abort();
    if (rc == 1 && !vi.viewtype.has_value()) abort();
    std::string out = VItoLine(vi);
    if (out.size() > kViewLineMax - 1 || out.empty() || out[0] != ' ') abort();
    ViewEntry again;
    rc = VIfromLine(again, out.c_str() + 1);
    if (rc != 0 && rc != 1) abort();
    if (VItoLine(again).size() > kViewLineMax - 1) abort();
    VIgetViewnLang(again);
    return 0;
}
