// The split of a Gopher+ "$" request's attribute text over arbitrary bytes: never more names
// than the bound, no name empty or holding a "+", and every name a piece of the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "publish/menu_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string original(reinterpret_cast<const char*>(data), size);
    original = original.c_str();  // the request text ends at its first NUL
    std::vector<char> text(original.begin(), original.end());
    text.push_back('\0');
    AttrFilter names;
    bool filtered = split_attr_filter(text.data(), names);
    check(filtered == !original.empty());
    check(names.count() <= kFilterNamesMax);
    for (int i = 0; i < names.count(); i++) {
        const char* name = names[i].c_str();
        check(name[0] != '\0' && std::strchr(name, '+') == nullptr);
        check(original.find(std::string("+") + name) != std::string::npos);
    }
    return 0;
}
