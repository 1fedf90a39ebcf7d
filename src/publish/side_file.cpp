// Side files: ".cap/NAME" beside an entry retitles, retypes, renumbers or hides it.
#include <cstring>
#include <string>

#include "io/text.h"
#include "object/wire_text.h"
#include "publish/directory_scan.h"

namespace {

// "Type=": the selector of this server begins with the type, so a search or binary type
// given here moves into the selector too; "-" hides the item.
int set_type(GopherItem& gs, const char* value) {
    gs.type = value[0];
    if (value[0] == '7' || value[0] == '9') {
        const char* sel = gs.path.value();
        if (sel != nullptr && sel[0] != '\0') {
            std::string retyped(sel);
            retyped[0] = value[0];
            gs.path.set(retyped);
        }
    }
    return value[0] == '-' ? 0 : 1;
}

// Applies one line; returns 0 when it hides the item, else 1.
int apply_side_line(GopherItem& gs, const char* line) {
    auto key = [&](const char* name, const char*& value) {
        const char* rest = after_prefix(line, name);
        if (rest == nullptr) return false;
        value = rest;
        return true;
    };
    const char* v = nullptr;
    if (key("Type=", v)) return set_type(gs, v);
    if (key("Name=", v))
        gs.title.set(v);
    else if (key("Host=", v))
        gs.host.set(v);
    else if (key("Port=", v))
        gs.port = leading_number(v);
    else if (key("Path=", v))
        gs.path.set(v);
    else if (key("Numb=", v))
        gs.num = leading_number(v);
    else if (key("Abstract=", v))
        GSsetAbstract(gs, v);
    else if (key("Admin=", v))
        GSsetAdmin(gs, v);
    return 1;
}

}  // namespace

int Process_Side(ByteSource& file, GopherItem& gs) {
    int result = 1;
    char line[kSideLineMax];
    while (file.readline(line, sizeof line) > 0) {
        if (line[0] == '#') continue;
        ZapCRLF(line);
        if (apply_side_line(gs, line) == 0) result = 0;
    }
    return result;
}
