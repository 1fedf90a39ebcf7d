#include "server/item_info.h"

#include "object/error_reply.h"

void item_info(const RequestCmd&, int sock) {
    Abortoutput(sock, "Item information is not available on this server yet");
}
