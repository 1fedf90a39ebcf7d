/*
 * Matches the requested view by prefix to choose a menu mode, and cuts a "+"-separated attribute
 * text into names inside the caller's own buffer.
 */
#include "publish/menu_request.h"

#include "io/text.h"

#include <cstring>
#include <vector>

MenuMode menu_mode(const char* view) {
    if (view == nullptr) return MenuMode::kPlain;
    if (begins_with(view, "application/gopher+-menu")) return MenuMode::kGplus;
    if (begins_with(view, "text/html")) return MenuMode::kHtml;
    if (begins_with(view, "Directory+/recursive") || begins_with(view, "Directory/recursive"))
        return MenuMode::kRecursive;
    return MenuMode::kPlain;
}

bool split_attr_filter(char* filter, AttrFilter& names) {
    names.init();
    if (filter == nullptr || filter[0] == '\0') return false;
    std::vector<char*> starts;
    for (char* p = std::strchr(filter, '+'); p != nullptr; p = std::strchr(p + 1, '+'))
        starts.push_back(p + 1);
    // Each "+" becomes the end of the text before it: "+INFO+ADMIN" yields "INFO" and "ADMIN".
    for (char* name : starts) name[-1] = '\0';
    for (char* name : starts) {
        if (names.count() == kFilterNamesMax) break;
        // Empty names don't count toward the limit; a lone "+" returns true with no names.
        if (name[0] == '\0') continue;
        names.push(CountedString(name));
    }
    return true;
}
