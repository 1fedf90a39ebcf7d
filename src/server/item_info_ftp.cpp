/*
 * Sends a fixed error reply, whatever the item or request.
 */
#include "server/item_info_ftp.h"

#include "object/error_reply.h"

void ftp_item_info(int sock, const char*, const RequestCmd&) {
    Abortoutput(sock, "The FTP gateway is not available on this server yet");
}
