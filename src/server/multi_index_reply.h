// Multi-index searches ("mindex:" selectors): one search sent to several servers.
#pragma once

// Answers the multi-index search named by `rest` (the selector after "mindex:").
// Not built yet: answers with an error reply.
void multi_index_reply(int sock, const char* rest, const char* search, int is_gplus,
                       const char* view);
