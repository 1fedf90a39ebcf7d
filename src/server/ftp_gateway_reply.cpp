/*
 * Answers with a fixed error reply, reading neither rest nor request.
 */
#include "server/ftp_gateway_reply.h"

#include "object/error_reply.h"

void ftp_gateway_reply(int sock, const char*, const RequestCmd&) {
    Abortoutput(sock, "The FTP gateway is not available on this server yet");
}
