#include "io/menud_exit.h"

#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/child_programs.h"
#include "io/log.h"

namespace {

// Read by signal handlers: plain data, published by g_registered last.
volatile sig_atomic_t g_registered = 0;
int g_dirfd = -1;
pid_t g_owner = 0;
char g_name[kPidNameMax];

bool plain_name(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strchr(name, '/') == nullptr && std::strlen(name) < sizeof g_name;
}

}  // namespace

int menud_register_pidfile(int dirfd, const char* name) {
    if (dirfd < 0 || !plain_name(name)) return -1;
    g_registered = 0;
    std::snprintf(g_name, sizeof g_name, "%s", name);
    g_dirfd = dirfd;
    g_owner = getpid();
    g_registered = 1;
    return 0;
}

void menud_unregister_pidfile() {
    g_registered = 0;
}

void menud_remove_pidfile() {
    // A child forked after the registration (a helper program's process) leaves the file to
    // the process it belongs to.
    if (!g_registered || getpid() != g_owner) return;
    g_registered = 0;
    unlinkat(g_dirfd, g_name, 0);
}

void menud_exit(int status) {
    programs_stop_all();
    menud_remove_pidfile();
    std::exit(status);
}

void menud_exit_served(int status) {
    programs_stop_all();
    std::fflush(nullptr);
    menud_remove_pidfile();
    _exit(status);
}

void menud_exit_from_signal(int status) {
    programs_stop_all();
    menud_remove_pidfile();
    _exit(status);
}

void menud_install_out_of_memory_handler() {
    std::set_new_handler(menud_out_of_memory);
}

void menud_out_of_memory() {
    // A server short of memory cannot build a reply or a record any more; ending beats
    // answering with half a record (a set value sent as none, a menu without its items).
    static const char kLine[] = "Out of memory!!!\n";
    ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
    (void)ignored;
    static const char kReport[] = "Out of memory!!!";
    LOGsyslog(LOG_ERR, kReport);
    menud_exit_from_signal(-1);
}
