#include "support/globals_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "io/log.h"

GlobalsGuard::GlobalsGuard(bool fresh_config)
    : config_saved_(fresh_config),
      port_(GopherPort),
      dochroot_(dochroot),
      inetd_(RunFromInetd),
      debug_(DEBUG),
      runls_(RunLS),
      runserver_(RunServer),
      maxload_(maxload),
      defuser_(Gdefusername),
      uid_(Guid),
      gid_(Ggid),
      hostname_(Zehostname),
      pname_(pname),
      user_(CurrentUser),
      ticket_(Gticket),
      askfile_(ASKfile),
      execargs_(EXECargs),
      gplus_(IsGplus),
      execflag_(EXECflag),
      nummenuds_(NUMmenuds),
      logdesc_(LOGFileDesc),
      cwd_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    std::memcpy(data_dir_, Data_Dir, sizeof data_dir_);
    std::memcpy(peer_name_, CurrentPeerName, sizeof peer_name_);
    std::memcpy(peer_ip_, CurrentPeerIP, sizeof peer_ip_);
    if (fresh_config) {
        config_ = std::move(Config);
        Config = GDCnew();
    }
}

GlobalsGuard::~GlobalsGuard() {
    if (config_saved_) Config = std::move(config_);
    std::memcpy(Data_Dir, data_dir_, sizeof data_dir_);
    GopherPort = port_;
    dochroot = dochroot_;
    RunFromInetd = inetd_;
    DEBUG = debug_;
    RunLS = runls_;
    RunServer = runserver_;
    maxload = maxload_;
    Gdefusername = defuser_;
    Guid = uid_;
    Ggid = gid_;
    Zehostname = hostname_;
    pname = pname_;
    std::memcpy(CurrentPeerName, peer_name_, sizeof peer_name_);
    std::memcpy(CurrentPeerIP, peer_ip_, sizeof peer_ip_);
    CurrentUser = user_;
    Gticket = ticket_;
    ASKfile = askfile_;
    EXECargs = execargs_;
    IsGplus = gplus_;
    EXECflag = execflag_;
    NUMmenuds = nummenuds_;
    LOGFileDesc = logdesc_;
    if (cwd_ >= 0) {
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
