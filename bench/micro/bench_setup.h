// What the micro-benchmarks share: the process-wide settings a server child would have, and
// menus of generated items.
#pragma once

#include <memory>
#include <string>

#include "object/gopher_menu.h"

// Sets the settings a scan and the menu writers read (no chroot, a host name and port, the
// shipped examples/menud.conf) once per process.
void bench_server_settings();

// A menu of n documents with Gopher+ parts (administrator, date, a view), in shuffled title
// order (the same order on every call).
std::unique_ptr<GopherMenu> bench_menu(int n);

// A descriptor that swallows what is written (/dev/null), opened once.
int bench_sink();
