// The menu caches of a directory: ".cache" holds its plain menu lines, ".cache+" its Gopher+
// listing with every attribute, both without the final "." line. A cache is fresh for
// cache_time seconds after it was written; it is replaced whole, through a temporary file
// beside it, so no reader ever sees a partly written cache.
#pragma once

#include <string>

#include "object/gopher_item.h"
#include "object/gopher_menu.h"

constexpr const char* kPlainCacheName = ".cache";
constexpr const char* kPlusCacheName = ".cache+";
constexpr int kCacheCopyBlock = 8192;  // a cache is copied to the client in 8192-byte blocks
constexpr int kCacheFileMode = 0644;

// The path from the data root of a file of the directory ("/" and ".cache" give "/.cache").
std::string directory_file_path(const char* directory, const char* name);

// 1 while caching is on and the file is fresh; else 0.
int cache_is_fresh(const char* path);

// Copies the file's bytes to sock unchanged; when copy is given the bytes are also appended
// to it. 0 when the whole file was sent; -1 when it could not be opened or is no plain file
// (nothing was sent);
// -2 when the copy broke off (the client went away or the file could not be read).
int send_data_file(int sock, const char* path, std::string* copy = nullptr);

// Writes ".cache" (and, with plus, ".cache+" with every attribute) of the directory from the
// menu. A cache that cannot be written is left as it was.
void write_menu_caches(const GopherMenu& menu, const char* directory, int plus);
