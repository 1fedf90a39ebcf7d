#include "search/multi_index.h"

#include "object/error_reply.h"

Slave slaves[kSlavesMax];
int LastSlave = -1;

int do_mindexd(int sockfd, const char*, const char*, int, const char*) {
    Abortoutput(sockfd, "Multi-index searches are not available on this server yet");
    return 0;
}
