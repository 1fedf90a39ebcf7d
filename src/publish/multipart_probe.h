// Telling mailboxes and multipart files apart from other files by their first bytes.
#pragma once

#include <vector>

#include "io/regex.h"

// The configured message separators of multipart files, as the configuration keeps them
// compiled. A pattern that is empty or does not compile matches nothing.
class SeparatorPatterns {
  public:
    // The patterns of the configuration (none without one), in configuration order.
    SeparatorPatterns();
    // The separator type of text: -1 for a mailbox "From " line, else the index of the first
    // pattern that matches one of its lines (each without its line end), else -2.
    int septype(const char* text) const;

  private:
    std::vector<SharedPattern> patterns_;
};

// The separator type of a line (or of the first bytes of a file): -1 for a mailbox ("From "
// line), the index of the matching message separator pattern for a multipart file, -2 for
// anything else.
int is_multipartfile(const char* text);
