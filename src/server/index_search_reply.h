// Index searches: "7" selectors, remote index sources ("waissrc:") and their documents
// ("waisdocid:").
#pragma once

#include "io/request_cmd.h"

// Answers the search of the index at path with the request's search words.
// Not built yet: answers with an error reply.
void index_search_reply(int sock, const char* path, const RequestCmd& cmd);
// Answers a search of the remote index source `name`. Not built yet: an error reply.
void wais_source_reply(int sock, const char* name, const RequestCmd& cmd, const char* view);
// Sends the document a remote index names. Not built yet: an error reply.
void wais_docid_reply(int sock, const RequestCmd& cmd);
