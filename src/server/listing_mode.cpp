/*
 * Writes the root listing to descriptor 1 in place of a client's socket, then ends the process.
 */
#include "server/listing_mode.h"

#include <unistd.h>

#include <cstdio>

#include "config/server_config.h"
#include "io/globals.h"
#include "io/menud_exit.h"
#include "io/openers.h"
#include "io/sockets.h"
#include "object/error_reply.h"
#include "publish/listdir.h"

void run_listing_mode() {
    Zehostname = SOCKgetDNSname("", Config->host_alias.c_str());
    Config->caching = 0;
    // Text still buffered in stdout goes out ahead of what is written to descriptor 1.
    std::fflush(stdout);
    if (uchdir(Data_Dir) != 0 || (dochroot && chroot(Data_Dir) != 0)) {
        Abortoutput(1, "Data_Dir dissappeared!");
        menud_exit(-1);
    }
    listdir(1, "/", 0, nullptr, nullptr);
    menud_exit_served(0);
}
