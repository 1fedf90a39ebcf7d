// The menu caches of a directory: ".cache" holds its plain menu lines, ".cache+" its Gopher+
// listing with every attribute, both without the final "." line. A cache is fresh for
// cache_time seconds after it was written; it is replaced whole, through a temporary file
// beside it, so no reader ever sees a partly written cache.
//
// Its items name the host and port of the server that wrote it, so a cache begins with a
// marker line of that host and port, which is never sent: a server that announces another
// host or port (another server on the same tree, a restart on another port or with another
// HostAlias) finds the marker different and builds the menu afresh.
#pragma once

#include <string>

#include "config/server_config.h"
#include "io/unique_fd.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"

constexpr const char* kPlainCacheName = ".cache";
constexpr const char* kPlusCacheName = ".cache+";
constexpr int kCacheCopyBlock = 8192;  // a cache is copied to the client in 8192-byte blocks
constexpr int kCacheFileMode = 0644;

// Whether the Gopher+ menu cache may answer the request or be written by it, and the caches of
// directories be offered as their views: while caching is on, for a client that speaks plain
// text. A Gopher+ listing gives a TLS client the server's own items with "+URL:" blocks that
// say gophers://, which a plain listing leaves out, so ".cache+" is plain text's alone; a TLS
// listing, answered from no cache, offers none. The plain menu cache holds menu lines only, the
// same whatever the scheme: a TLS request reads and writes it as a plain one does.
bool gplus_caching(const ServerConfig& cfg);

// Whether a name begins with ".cache": a menu cache or one of its temporary files (which are
// named after it), never listed in a menu.
bool is_cache_name(const char* name);
// A new temporary file in the directory open as dirfd, named final_name followed by ".tmp"
// and random letters (into name), created with mode without following a link; none when it
// cannot be.
UniqueFd create_cache_temp(int dirfd, const char* final_name, std::string& name,
                           int mode = kCacheFileMode);

// The path from the data root of a file of the directory ("/" and ".cache" give "/.cache").
std::string directory_file_path(const char* directory, const char* name);

// 1 when `file` does not exist or is at least `seconds` old; else 0.
// The third argument has no effect.
int Cachetimedout(const char* file, int seconds, int ignored);

// Copies the file's bytes to sock unchanged; when copy is given the bytes are also appended
// to it. 0 when the whole file was sent; -1 when it could not be opened or is no plain file
// (nothing was sent);
// -2 when the copy broke off (the client went away or the file could not be read).
[[nodiscard]] int send_data_file(int sock, const char* path, std::string* copy = nullptr);
// send_data_file for a menu cache: only one made for this server is sent (without its
// marker); -1, with nothing sent, for any other.
[[nodiscard]] int send_menu_cache(int sock, const char* path, std::string* copy = nullptr);
// send_menu_cache for a cache that is fresh: caching is on and the file that was opened is
// younger than CacheTime. -1, with nothing sent, when it is not.
[[nodiscard]] int send_fresh_menu_cache(int sock, const char* path, std::string* copy = nullptr);

// The first line of every cache this server writes: its host (Zehostname) and port
// (GopherPort).
std::string menu_cache_marker();
// The cache at path (confined), open and read up to the end of its marker; none when it is
// missing, no plain file, or was not made for this server.
[[nodiscard]] UniqueFd open_menu_cache(const char* path, struct stat* status = nullptr);

// Writes ".cache" (and, with plus, ".cache+" with every attribute) from the menu into the
// directory open as dirfd (the one the scan read). A cache that cannot be written is left as
// it was.
void write_menu_caches(const GopherMenu& menu, int dirfd, int plus);
