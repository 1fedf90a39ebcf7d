// The server's own item information: the attribute record of the root of the data tree,
// composed from the configuration.
#pragma once

#include <string>

#include "config/server_config.h"

constexpr int kAbstractLineBuf = 240;  // an abstract line followed by another keeps 239 bytes

// The record's blocks after its "+INFO: " line: ADMIN, ABSTRACT (when one is configured),
// VERONICA and VIEWS, every line ending in CR LF.
std::string root_info_blocks(const ServerConfig& config);

// Sends the "+-1" header, "+INFO: " with the root's menu line and the blocks. The final
// line is the caller's. 0, or -1 when a write failed.
[[nodiscard]] int send_root_info(int sock);
