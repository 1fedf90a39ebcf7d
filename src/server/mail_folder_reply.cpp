#include "server/mail_folder_reply.h"

#include "io/log.h"
#include "io/menud_exit.h"
#include "io/netio.h"
#include "publish/mail_file.h"

void mail_folder_reply(int sock, const char* path) {
    // A failure has already been answered with an error reply, which closed the connection.
    if (process_mailfile(sock, path) != 0) return;
    if (writestring(sock, ".\r\n") < 0) {
        LOGGopher(sock, "Client went away");
        menud_exit(-1);
    }
    LOGGopher(sock, "retrieved maildir %s", path);
}
