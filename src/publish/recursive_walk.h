// The recursive walk of a directory tree: the directories (and mail folders) still to send,
// last found first sent, each sent at most once per request however often it is reached
// (symbolic links, link files naming an ancestor, other spellings of one path).
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <utility>

#include "io/counted_string.h"
#include "io/ptr_array.h"
#include "object/gopher_menu.h"

constexpr int kWalkStackInitial = 32;

class DirectoryWalk {
  public:
    DirectoryWalk() : stack_(kWalkStackInitial) {}

    // Marks the file at path (from the data root) as visited: true the first time, false when
    // it was visited before or does not exist.
    bool visit(const char* path);
    // Pushes the selector of every item of the menu that names a directory or mail folder of
    // this server not yet visited, in menu order.
    void push_subdirectories(const GopherMenu& menu);
    // Pops the next selector: true and the selector in out, or false when the walk is done.
    bool pop(std::string& out);

  private:
    PtrArray<CountedString> stack_;
    std::set<std::pair<dev_t, ino_t>> seen_;
};
