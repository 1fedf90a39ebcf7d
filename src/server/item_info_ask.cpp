#include "server/item_info_ask.h"

#include "object/error_reply.h"

void ask_item_info(const RequestCmd&, int sock) {
    Abortoutput(sock, "Login forms are not available on this server yet");
}
