// Index searches: a type-7 selector names an index of the data tree (a directory searched
// with egrep, or a search script), which answers the request's search words with a menu.
// WAIS and NeXT indexes are recognised and answered with a fixed error, as are the selectors
// of remote WAIS sources ("waissrc:") and documents ("waisdocid:").
#pragma once

#include <string>

#include "io/request_cmd.h"

// Kinds of index.
constexpr int kIndexNone = -1;
constexpr int kIndexWais = 1;    // path + ".inv" exists
constexpr int kIndexNext = 2;    // path + "/.index/index.ixif" exists
constexpr int kIndexScript = 3;  // path is a file beginning with "#!"
constexpr int kIndexGrep = 4;    // path is a directory

// The kind of the index at path (below the data root).
int Find_index_type(const char* path);

// Searches the index at path (below the data root, without the item type) for the request's
// search words and sends the hits; with terminate the menu's final line follows. A request
// without search words gets an empty menu; a Gopher+ request gets the "+-1" header first.
// Failures are error replies (which close the connection).
void Do_IndexTrans(int sock, const char* path, const RequestCmd& cmd, int terminate);

// As Do_IndexTrans for a search that is one part of a larger menu: no terminator, no
// Gopher+ header, and a failure is one error item line in the menu (the connection stays
// open for the other parts).
void index_search_part(int sock, const char* path, const char* words);

// The remote WAIS source and document selectors: the fixed error reply.
void SearchRemoteWAIS(int sock, const char* name, const RequestCmd& cmd, const char* view);
void Fetchdocid(int sock, const RequestCmd& cmd);
