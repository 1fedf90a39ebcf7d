/*
 * Three entry points for searches that all send the same error reply; the path, name, view and
 * request passed in are not looked at.
 */
#include "server/index_search_reply.h"

#include "object/error_reply.h"

namespace {

constexpr const char* kNoSearch = "Searches are not available on this server yet";

}  // namespace

void index_search_reply(int sock, const char*, const RequestCmd&) {
    Abortoutput(sock, kNoSearch);
}

void wais_source_reply(int sock, const char*, const RequestCmd&, const char*) {
    Abortoutput(sock, kNoSearch);
}

void wais_docid_reply(int sock, const RequestCmd&) {
    Abortoutput(sock, kNoSearch);
}
