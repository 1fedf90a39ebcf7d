// URLparse and GSfromURL on arbitrary text: the first byte chooses the fields a link entry
// has already given, the rest is the URL.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "object/gopher_item.h"
#include "object/item_url.h"
#include "object/parsed_url.h"

namespace {

void parse_all(const std::string& text) {
    ParsedUrl url;
    URLset(url, text.c_str());
    int parsed = URLparse(url);
    URLgetHost(url);
    URLgetPath(url);
    URLgetUser(url);
    URLgetGophType(url);
    int port = URLgetPort(url);
    check(parsed == 0 || url.urlhost.has_value());
    check(port >= -1);
}

void item_from(const std::string& text, int given) {
    GopherItem gs;
    if (given & GIVEN_PATH) gs.path.set("given/path");
    if (given & GIVEN_TYPE) gs.type = '1';
    if (given & GIVEN_TITLE) gs.title.set("given title");
    if (given & GIVEN_PORT) gs.port = 7;
    if (given & GIVEN_HOST) gs.host.set("given.host");
    int mask = GSfromURL(gs, text.c_str(), "me", 70, given);
    check((mask & given) == given);
    GSaddView(gs, "text/html", "", 1);
    GSsetAbstract(gs, text.c_str());
    check(GStoNetURL(gs).size() < kHtmlTargetMax);
    GSgetURLhtml(gs);
    // The same item without its explicit URL: the one built from its fields.
    GSsetURL(gs, nullptr);
    std::optional<std::string> built = GSgetURL(gs);
    check(!built || built->size() < kBuiltUrlMax);
    static int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    (void)GStoNetHTML(gs, devnull);  // only a crash counts: the bytes go to /dev/null
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int given = data[0] & 31;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str();  // the URL is a C string
    parse_all(text);
    item_from(text, given);
    return 0;
}
