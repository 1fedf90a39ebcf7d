// Directory scanning: the menu of a directory of the data tree, built from its entries, the
// extension table, side files and link files; the typing of one entry, its default views and
// its side file.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

#include "io/byte_source.h"
#include "io/request_cmd.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"

constexpr int kScanPathMax = 512;   // an entry's path from the data root, or a built selector
constexpr int kScanNameMax = 256;   // an entry's name, or its side-file name
constexpr int kTypingBytes = 256;   // first bytes of a file read to type it
constexpr int kSideLineMax = 1024;  // a side-file line holds at most 1023 characters

// What a scan tells the menu sender besides the menu.
struct ScanNotes {
    int from_cache = 0;        // the menu was read back from a fresh ".cache+" (not scanned)
    int domain_evaluated = 0;  // a link-file Domain rule shaped the menu for this client
    int replied = 0;           // the client got an error reply (which closed the connection)
};

// The menu of `directory` (a path from the data root, "/" or "/docs"), or none. sock is the
// client, told when the directory cannot be read (sock -1: a quiet scan that tells no one);
// is_gplus nonzero adds Gopher+ attributes.
// The working directory is the scanned directory afterwards. notes, when given, learns
// whether the menu may be cached.
std::unique_ptr<GopherMenu> GDfromUFS(const char* directory, int sock, int is_gplus,
                                      ScanNotes* notes = nullptr);

// The menu of the directory that holds the request's item (with Gopher+ attributes), or
// none; an unreadable directory is reported to the client as GDfromUFS does.
std::unique_ptr<GopherMenu> GDfromSelstr(const RequestCmd& request, int sock,
                                         ScanNotes* notes = nullptr);
// GDfromSelstr for looking up the request's own item: GDSearch finds the same item, with the
// same attributes, but the menu may hold nothing else. Where no link file or side file of the
// directory can list an item under another entry's name, only the entries whose names lead
// to the request's selector are typed.
std::unique_ptr<GopherMenu> GDlookupFromSelstr(const RequestCmd& request, int sock,
                                               ScanNotes* notes = nullptr);

// Sets the item's type and selector from the entry's kind and first bytes: path is the
// entry's path from the data root, name its name in the current directory. Type '3' when the
// entry cannot be read or is neither a file nor a directory.
void Getfiletypes(const char* path, const char* name, GopherItem& gs);
// Getfiletypes that also gives the entry's status as stat(name) would (zeroed when there is
// none): the scan needs both, and a plain file's open already tells it. kind is the entry's
// type as the directory listed it (a dirent d_type), which spares a regular file or a
// directory some checks.
void Getfiletypes(const char* path, const char* name, GopherItem& gs, struct stat& status,
                  unsigned char kind = DT_UNKNOWN);

// Adds the views an item of its type offers by default; language nullptr means the configured
// language.
void AddDefaultView(GopherItem& gs, long long size, const char* language);

// Applies a side file to the item: 1 to keep the item, 0 to hide it.
[[nodiscard]] int Process_Side(ByteSource& file, GopherItem& gs);
