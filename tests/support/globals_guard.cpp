/*
 * Copies the process-wide settings when a test starts and writes them back when it ends, with one
 * restore call for each entry of io/globals_list.h.
 */
#include "support/globals_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "io/log.h"

GlobalsGuard::GlobalsGuard(bool fresh_config)
    : config_saved_(fresh_config),
      logdesc_(LOGFileDesc),
      cwd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fresh_config) {
        config_ = std::move(Config);
        Config = GDCnew();
    }
}

GlobalsGuard::~GlobalsGuard() {
    if (config_saved_) Config = std::move(config_);
#define MENUD_GLOBAL(type, name, initial) saved_##name##_.restore(name);
#include "io/globals_list.h"
#undef MENUD_GLOBAL
    LOGFileDesc = logdesc_;
    if (cwd_ >= 0) {
        // A failed return aborts, since a destructor cannot report it and later tests would run in
        // the wrong directory.
        if (::fchdir(cwd_) != 0) std::abort();
        ::close(cwd_);
    }
}

void GlobalsGuard::set_data_dir(const char* dir) {
    std::snprintf(Data_Dir, sizeof Data_Dir, "%s", dir);
}

void GlobalsGuard::set_peer(const char* name) {
    std::snprintf(CurrentPeerName, sizeof CurrentPeerName, "%s", name);
}
