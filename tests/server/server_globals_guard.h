// Saves the start-up settings the server's code changes, with a fresh configuration, and
// puts them back when the test ends.
#pragma once

#include "support/globals_guard.h"

class ServerGlobalsGuard : public GlobalsGuard {
  public:
    ServerGlobalsGuard() : GlobalsGuard(true) {}
};
