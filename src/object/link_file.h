// Link files: the dot files of a directory that add items the file system does not provide
// (other servers, searches, FTP and web resources) and retitle, retype, number or hide the
// directory's own items. A link file is a sequence of entries of "key=value" lines.
#pragma once

#include "io/byte_source.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"

constexpr int kLinkLineMax = 1024;  // a link-file line holds at most 1023 characters

// What reading one entry learnt beyond its result.
struct LinkEntryNotes {
    int domain_evaluated = 0;  // a Domain or Domain_pat line was met: the result is per client
    int hidden = 0;            // the domain rules hid the entry from this client
    int ended = 0;             // the file ended (or could not be read further)
};

// Reads the next entry of a link file into gs (which is not cleared first). host and port
// are the server's own; dir is the selector of the directory being listed; client is the
// client's host name ("" or nullptr when unknown). Results:
//   1  an entry with a Path was read; more may follow
//   0  an entry with a Path was read and the file ended
//  -1  no item: no Path was seen yet, or the entry is hidden from this client
//  -2  the file ended and no entry with a Path was read
[[nodiscard]] int GSfromLink(GopherItem& gs, ByteSource& file, const char* host, int port,
                             const char* dir, const char* client, LinkEntryNotes* notes = nullptr);

// Reads every entry of a link file into the menu: an entry whose selector begins with "."
// names an item of the directory itself and is laid over it (or removes it, type 'X');
// any other entry is added. Returns 1 when a domain rule was evaluated (the menu then holds
// what this client may see and must not be shared with others), else 0.
[[nodiscard]] int GDfromLink(GopherMenu& gd, ByteSource& file, const char* host, int port,
                             const char* dir, const char* client);
