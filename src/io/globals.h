// The process-wide settings, read everywhere, declared from the one list in io/globals_list.h.
// (`Config` lives with the configuration; `Gfio` with the network line I/O.)
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <string>
#include <type_traits>

#include "io/counted_string.h"

constexpr int kDataDirMax = 256;   // Data_Dir holds at most 255 characters
constexpr int kPeerNameMax = 256;  // CurrentPeerName
constexpr int kPeerIPMax = 46;     // CurrentPeerIP, IPv4 or IPv6 text

#define MENUD_GLOBAL(type, name, initial) extern std::type_identity_t<type> name;
#include "io/globals_list.h"
#undef MENUD_GLOBAL
