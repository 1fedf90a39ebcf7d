// Extension lines and the searches over them: the first byte picks the kind of line, the rest
// is its text. Rows keep their tokens within the limits, and every search copes with them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/ext_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int kinds[] = {EXT_VIEW,    EXT_IGNORE,      EXT_BLOCK, EXT_BLOCKREF,
                         EXT_DECODER, EXT_IGNORE_PATT, 0,         -1};
    int kind = kinds[data[0] % 8];
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    ExtTable table(20);
    int added = EXAprocessLine(table, kind, text.c_str());
    if (added != table.count()) abort();
    for (int i = 0; i < table.count(); i++) {
        const ExtEntry& e = table[i];
        if (e.kind != kind) abort();
        if (e.ext.length() == 0 || e.ext.length() > kExtTokenMax) abort();
        if (e.language.length() > kExtLanguageMax) abort();
        if (e.argument.length() > kExtTokenMax || e.view.length() > kExtTokenMax) abort();
    }
    if (EXAprocessLine(table, EXT_IGNORE, ".bak") != 1) abort();  // a well-formed line
    // The searches over whatever was read: any answer will do, only a crash counts.
    ExtEntry out;
    for (const char* name : {"core", "a.txt", "x.Z", "", text.c_str()}) {
        (void)EXAsearch(table, out, name, EXT_IGNORE);
        (void)EXAsearch(table, out, name, EXT_VIEW);
        (void)EXAcasedSearch(table, out, name, EXT_DECODER);
    }
    (void)EXAviewSearch(table, out, text.c_str());
    (void)EXAviewSearch(table, out, "text/plain");
    return 0;
}
