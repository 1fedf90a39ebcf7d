/*
 * Splits selector strings into their parts by searching for separators, without touching any file.
 * The two parsers return nothing when a separator is missing, while the source name function
 * always yields a name.
 */
#include "server/selector_forms.h"

#include <cstring>

#include "io/text.h"

namespace {

constexpr char kExecPrefix[] = "exec:";
constexpr char kWaisPrefix[] = "waissrc:";
constexpr char kSourceSuffix[] = ".src";

}  // namespace

std::optional<RangeSelector> parse_range_selector(const char* selector) {
    if (selector == nullptr || selector[0] != 'R') return std::nullopt;
    const char* first = std::strchr(selector + 1, '-');
    if (first == nullptr) return std::nullopt;
    // Only the first two dashes separate, so "R0-99-docs/a-b" keeps "docs/a-b" as its path.
    const char* second = std::strchr(first + 1, '-');
    if (second == nullptr) return std::nullopt;
    RangeSelector r;
    r.start = leading_number(selector + 1);
    r.end = leading_number(first + 1);
    r.path = second + 1;
    return r;
}

std::optional<ExecSelector> parse_exec_selector(const char* selector) {
    const char* rest = selector != nullptr ? after_prefix(selector, kExecPrefix) : nullptr;
    if (rest == nullptr) return std::nullopt;
    // Arguments may contain colons but the path cannot: "exec:a:b:/bin/x" gives "a:b" and
    // "/bin/x".
    const char* last = std::strrchr(rest, ':');
    if (last == nullptr) return std::nullopt;
    ExecSelector e;
    if (last != rest) e.args = std::string(rest, last);
    e.path = last + 1;
    return e;
}

std::string wais_source_name(const char* selector) {
    const char* rest = after_prefix(selector, kWaisPrefix);
    std::string name = rest != nullptr ? rest : selector;
    size_t suffix = sizeof kSourceSuffix - 1;
    bool has_suffix =
        name.size() > suffix && name.compare(name.size() - suffix, suffix, kSourceSuffix) == 0;
    if (!has_suffix) {
        // The stem is cut to 511 - 4 = 507 characters first, so the suffix is never truncated.
        cut_to(name, kWaisNameMax - 1 - suffix);
        name += kSourceSuffix;
    }
    cut_to(name, kWaisNameMax - 1);
    return name;
}
