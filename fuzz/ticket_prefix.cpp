// The ticket prefix of a request into the ticket check, and its selector into the path that
// protection is decided on. A ticket is accepted only when it is, letter case aside, the one
// this server makes for that user and address; the genuine ticket is always accepted; the
// cleaned path is anchored and holds no "." or ".." component, no run of "/" and no trailing
// "/".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "config/tickets.h"
#include "fuzz_check.h"
#include "io/byte_source.h"
#include "io/request_cmd.h"
#include "io/served_path.h"

namespace {

constexpr char kKey[] = "fuzzing key";
constexpr char kAddress[] = "127.0.0.1";

bool same_ignoring_case(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char c = b[i];
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        if (a[i] != c) return false;
    }
    return true;
}

void check_cleaned(const ServedPath& p) {
    if (p.reach != Reach::kPath) return;
    const std::string& s = p.path;
    check(!s.empty() && s[0] == '/');
    check(s == "/" || s.back() != '/');
    check(s.find("//") == std::string::npos);
    std::string framed = s + "/";
    check(framed.find("/./") == std::string::npos && framed.find("/../") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BufferSource src(std::string_view(reinterpret_cast<const char*>(data), size));
    RequestCmd cmd;
    if (CMDfromSource(cmd, src) == kCMDnoLine) return 0;
    check_cleaned(served_path(cmd.selector()));

    const char* user = cmd.user.value();
    const char* ticket = cmd.ticket.value();
    if (user == nullptr) return 0;
    std::optional<std::string> genuine = ticket_for(kKey, user, kAddress);
    check(genuine && genuine->size() == kTicketDigits);
    check(ticket_matches(kKey, user, kAddress, genuine->c_str()));
    check(!ticket_matches("", user, kAddress, genuine->c_str()));
    if (ticket != nullptr)
        check(ticket_matches(kKey, user, kAddress, ticket) == same_ignoring_case(*genuine, ticket));
    return 0;
}
