// The grep search: every line of the files of a directory that matches the search words
// becomes a text item pointing to its file.
#pragma once

#include <string>
#include <vector>

#include "object/gopher_item.h"
#include "search/host_data.h"

constexpr int kGrepLineMax = 512;  // a grep output line: at most 511 characters are used

// Replaces every double quote, "$", ";" and back-quote in the words by ".".
void grep_safe_words(std::string& words);

// The item for one grep output line (a file path, a colon, the matching text, no line end):
// type 0; the title is the line after the first occurrence of hd.datadir (the whole line
// when it does not occur), the selector the file path cut the same way; host and port from
// hd.
void grep_hit(GopherItem& gs, const char* line, const HostData& hd);

// The files of a directory listing split into runs of one program each: every run's
// arguments (fixed_args, then its files) fit within arg_budget bytes as exec counts them,
// and every run holds at least one file. The runs together hold the files in their order.
std::vector<std::vector<std::string>> grep_runs(std::vector<std::string> files,
                                                const std::vector<std::string>& fixed_args,
                                                size_t arg_budget);

// Searches the files of the directory dir (a path below the data root) for the words with
// "grep -E" and sends the hits as plain menu lines, without the terminator.
void GrepIndexQuery(int sock, const char* dir, const char* words, const HostData& hd);
