// Saves every process-wide setting, the transfer log's descriptor, the configuration and the
// working directory, and puts them all back when it goes, so a test may change them freely.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "config/server_config.h"
#include "io/counted_string.h"
#include "io/globals.h"

class GlobalsGuard {
  public:
    // With fresh_config the test works on a new configuration of its own meanwhile.
    explicit GlobalsGuard(bool fresh_config = false);
    ~GlobalsGuard();
    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;

    static void set_data_dir(const char* dir);
    static void set_peer(const char* name);

  private:
    std::unique_ptr<ServerConfig> config_;
    bool config_saved_;
    char data_dir_[kDataDirMax];
    int port_, dochroot_, inetd_, debug_, runls_, runserver_;
    double maxload_;
    CountedString defuser_;
    uid_t uid_;
    gid_t gid_;
    std::string hostname_, pname_;
    char peer_name_[kPeerNameMax];
    char peer_ip_[kPeerIPMax];
    CountedString user_, ticket_, askfile_, execargs_;
    int gplus_, execflag_, nummenuds_, logdesc_;
    int cwd_;
};
