// The configuration a directory scan reads: the process's, or the defaults when none was
// loaded (a scan run by a tool or a benchmark outside the server).
#pragma once

#include "config/server_config.h"

inline const ServerConfig& scan_config() {
    if (Config) return *Config;
    static const std::unique_ptr<ServerConfig> defaults = GDCnew();
    return *defaults;
}
