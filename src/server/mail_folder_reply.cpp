#include "server/mail_folder_reply.h"

#include "object/error_reply.h"

void mail_folder_reply(int sock, const char*) {
    Abortoutput(sock, "Mail folders are not served by this server yet");
}
