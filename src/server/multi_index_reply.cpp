/*
 * Sends one fixed error reply whatever was searched for.
 */
#include "server/multi_index_reply.h"

#include "object/error_reply.h"

void multi_index_reply(int sock, const char*, const char*, int, const char*) {
    Abortoutput(sock, "Multi-index searches are not available on this server yet");
}
