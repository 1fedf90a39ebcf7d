// The request reader over arbitrary bytes: the request line and the data block after it.
// Every field must lie inside the line as read, a copy must say the same, and the data kept
// must stay under the cap.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "io/byte_source.h"
#include "io/request_cmd.h"

namespace {

// text, when present, is raw_line's bytes at pos.
void check_in_line(const RequestCmd& cmd, const char* text, int pos) {
    if (text == nullptr) return;
    std::string_view raw = cmd.raw_line.c_str();
    size_t len = std::strlen(text);
    check(pos >= 0 && static_cast<size_t>(pos) + len <= raw.size());
    check(raw.substr(static_cast<size_t>(pos), len) == text);
}

void check_substring(const RequestCmd& cmd, const char* text) {
    if (text == nullptr) return;
    check(std::string_view(cmd.raw_line.c_str()).find(text) != std::string_view::npos);
}

bool same(const char* a, const char* b) {
    return a == nullptr ? b == nullptr : b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferSource src(std::string_view(reinterpret_cast<const char*>(data), size));
    RequestCmd cmd;
    int rc = CMDfromSource(cmd, src);
    check(rc == kCMDok || rc == kCMDnoLine || rc == kCMDtooLarge);
    if (rc == kCMDnoLine) return 0;

    check(cmd.raw_line.length() <= kRequestLineMax);
    check(cmd.selector() != nullptr);
    check_in_line(cmd, cmd.selector(), cmd.selector_pos());
    check_in_line(cmd, cmd.command(), cmd.command_pos());
    check_in_line(cmd, cmd.search(), cmd.search_pos());
    check_substring(cmd, cmd.user.value());
    check_substring(cmd, cmd.ticket.value());
    check(cmd.ticket.value() == nullptr || cmd.user.value() != nullptr);

    size_t kept = 0;
    for (int i = 0; i < cmd.ask_data.count(); i++) kept += std::strlen(cmd.ask_line(i));
    check(kept <= static_cast<size_t>(kAskDataMax));
    check(cmd.ask_data.count() <= kAskLinesMax);
    check((rc == kCMDtooLarge) == (cmd.ask_overflow == 1));

    const char* file = CMDgetFile(cmd);
    if (file != nullptr && std::strcmp(file, "//") != 0) {
        const char* sel = cmd.selector();
        check(file >= sel && file <= sel + std::strlen(sel));
    }

    RequestCmd copy;
    copy = cmd;
    check(same(copy.selector(), cmd.selector()) && same(copy.command(), cmd.command()) &&
          same(copy.search(), cmd.search()) && copy.ask_data.count() == cmd.ask_data.count());
    check(copy.selector_pos() == cmd.selector_pos());
    return 0;
}
