// What a selector reaches in the data tree: the one cleaned path that the opener will open
// for it. Protection and the choice of auxiliary configuration files look at this path, never
// at the raw text of the selector, so no other spelling of a path ("g/x", "/x", "0//x",
// "0/./x", "0x") reaches a file under another name.
#pragma once

#include <string>

enum class Reach {
    kPath,     // the selector reaches the file or directory at `path`
    kNothing,  // the selector reaches nothing in the data tree (the FTP gateway, no reply)
    kUnknown,  // a selector of a kind that reaches a file, whose path cannot be read from it
};

struct ServedPath {
    Reach reach = Reach::kUnknown;
    // For kPath: anchored at the data root, "." and ".." components and runs of "/" removed
    // as the openers remove them, no trailing "/" (except the root itself).
    std::string path;
};

// The path the selector's request opens, by the selector kinds of the dispatcher (a leading
// "validate " is skipped).
ServedPath served_path(const char* selector);
