// Splitting a configured command line into the words of an argument vector, for the programs
// that start without a shell (io/process_stream.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

constexpr int kFIOwordMax = 255;  // characters in one word of a command line
constexpr int kFIOargsMax = 127;  // words in one command line

// The words of a command line, split with shell-like quoting but no expansion. std::nullopt
// for nullptr, and for a line with a word over kFIOwordMax characters or more than
// kFIOargsMax words (the line is refused rather than run with its arguments cut).
[[nodiscard]] std::optional<std::vector<std::string>> FIOgetargv(const char* cmdline);
