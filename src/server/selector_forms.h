// The selector forms that carry more than a path: byte ranges, program runs and remote
// index sources.
#pragma once

#include <optional>
#include <string>

constexpr int kWaisNameMax = 512;  // a remote index source name with its ".src": 511 characters

// "R" start "-" end "-" path.
struct RangeSelector {
    int start = 0;
    int end = 0;
    std::string path;
};
// The parts of a range selector, or none when its first or second "-" is missing.
std::optional<RangeSelector> parse_range_selector(const char* selector);

// "exec:" arguments ":" path, the path after the last ":".
struct ExecSelector {
    std::optional<std::string> args;  // none when "exec:" is followed by ":" at once
    std::string path;
};
// The parts of an "exec:" selector, or none when there is no ":" after "exec:".
std::optional<ExecSelector> parse_exec_selector(const char* selector);

// The index source named after "waissrc:", with ".src" appended unless it already ends in
// it; cut to kWaisNameMax - 1 characters.
std::string wais_source_name(const char* selector);
