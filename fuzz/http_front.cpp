// The HTTP front over arbitrary bytes: the first line as a request line, the rest as its
// header lines. A recognised target lies inside the line, a selector is never longer than the
// target and holds no control character, and the header reader never takes more than its
// bound allows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "io/byte_source.h"
#include "server/http_front.h"
#include "server/url_redirect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t lf = bytes.find('\n');
    std::string line(bytes.substr(0, lf));
    std::string rest(lf == std::string_view::npos ? "" : bytes.substr(lf + 1));

    if (std::optional<HttpRequestLine> req = http_request_line(line)) {
        check(line.find(req->target) != std::string::npos);
        if (std::optional<std::string> sel = http_target_selector(req->target)) {
            check(sel->size() < req->target.size());
            for (char c : *sel) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
            if (std::optional<std::string> url = redirect_target(sel->c_str()))
                for (char c : *url) check(static_cast<unsigned char>(c) > 0x20 && c != 0x7f);
        }
    }
    BufferSource src(rest);
    bool ok = http_skip_headers(src);
    size_t taken = rest.size() - src.remaining();
    check(taken <= static_cast<size_t>(kHttpHeaderBytesMax));
    if (!ok) check(taken > 0);
    return 0;
}
