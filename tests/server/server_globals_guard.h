// Saves the start-up settings the server's code changes, with a fresh configuration, and
// puts them back when the test ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/server_config.h"
#include "io/globals.h"

class ServerGlobalsGuard {
  public:
    ServerGlobalsGuard()
        : config_(std::move(Config)),
          port_(GopherPort),
          dochroot_(dochroot),
          inetd_(RunFromInetd),
          debug_(DEBUG),
          maxload_(maxload),
          user_(Gdefusername),
          uid_(Guid),
          gid_(Ggid),
          cwd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        std::memcpy(data_dir_, Data_Dir, sizeof data_dir_);
        Config = GDCnew();
    }
    ~ServerGlobalsGuard() {
        Config = std::move(config_);
        GopherPort = port_;
        dochroot = dochroot_;
        RunFromInetd = inetd_;
        DEBUG = debug_;
        maxload = maxload_;
        Gdefusername = user_;
        Guid = uid_;
        Ggid = gid_;
        std::memcpy(Data_Dir, data_dir_, sizeof data_dir_);
        if (cwd_ >= 0) {
            if (::fchdir(cwd_) != 0) std::abort();
            ::close(cwd_);
        }
    }
    ServerGlobalsGuard(const ServerGlobalsGuard&) = delete;
    ServerGlobalsGuard& operator=(const ServerGlobalsGuard&) = delete;

  private:
    std::unique_ptr<ServerConfig> config_;
    int port_;
    int dochroot_;
    int inetd_;
    int debug_;
    double maxload_;
    CountedString user_;
    uid_t uid_;
    gid_t gid_;
    int cwd_;
    char data_dir_[kDataDirMax];
};
