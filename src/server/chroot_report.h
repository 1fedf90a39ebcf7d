// Under chroot only the data tree exists for the programs the server runs. What a decoder or
// a script's interpreter lacks there is found once at start-up, not by every request.
#pragma once

#include "config/server_config.h"

// Reports every decoder of the configuration and every interpreter named in the "#!" line of
// an executable file of the tree (the first kScriptScanMax entries of the tree are looked
// at) that does not exist as an executable inside data_dir: on standard output when
// to_stdout, and in the log. Returns the number of reports.
constexpr int kScriptScanMax = 20000;
int report_missing_programs(const ServerConfig& config, const char* data_dir, bool to_stdout);
