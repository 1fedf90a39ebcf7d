// The script search: an executable "#!" file of the data tree answers the search words with
// a menu of its own making.
#pragma once

// Runs the script at scriptpath (a path below the data root) with the search words as its
// arguments (split with quotes, as a command line is; never through a shell) and sends
// what it prints: plain menu lines, or a Gopher+ listing when its output begins with "+".
// The menu goes out in Gopher+ form after the "+-1" header when gplus is set, else as plain
// lines; no terminator.
// 0, or -1 when the script cannot be started (nothing was sent).
[[nodiscard]] int ShellIndexQuery(int sock, const char* scriptpath, const char* words, int gplus);
