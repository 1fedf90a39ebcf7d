// Saves the process-wide settings the path and log code read, and puts them back, so a test
// may change them freely.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/globals.h"
#include "io/log.h"

class IoGlobalsGuard {
  public:
    IoGlobalsGuard()
        : dochroot_(dochroot),
          debug_(DEBUG),
          log_(LOGFileDesc),
          user_(CurrentUser),
          cwd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        std::memcpy(data_dir_, Data_Dir, sizeof data_dir_);
        std::memcpy(peer_, CurrentPeerName, sizeof peer_);
    }
    ~IoGlobalsGuard() {
        dochroot = dochroot_;
        DEBUG = debug_;
        LOGFileDesc = log_;
        CurrentUser = user_;
        std::memcpy(Data_Dir, data_dir_, sizeof data_dir_);
        std::memcpy(CurrentPeerName, peer_, sizeof peer_);
        if (cwd_ >= 0) {
            if (::fchdir(cwd_) != 0) std::abort();
            ::close(cwd_);
        }
    }
    IoGlobalsGuard(const IoGlobalsGuard&) = delete;
    IoGlobalsGuard& operator=(const IoGlobalsGuard&) = delete;

    static void set_data_dir(const char* dir) {
        std::strncpy(Data_Dir, dir, kDataDirMax - 1);
        Data_Dir[kDataDirMax - 1] = '\0';
    }
    static void set_peer(const char* name) {
        std::strncpy(CurrentPeerName, name, kPeerNameMax - 1);
        CurrentPeerName[kPeerNameMax - 1] = '\0';
    }

  private:
    int dochroot_;
    int debug_;
    int log_;
    CountedString user_;
    int cwd_;
    char data_dir_[kDataDirMax];
    char peer_[kPeerNameMax];
};

// Runs body in a forked child and returns the child's wait status.
template <typename Body>
int run_in_child(Body body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = -1;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}
