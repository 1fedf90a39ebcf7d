// The view of the item a request names, as the menu that lists the item gives it.
#pragma once

#include <optional>
#include <string>

#include "io/request_cmd.h"

// Builds the menu that lists the requested item and returns view_of_item for it, or none when
// there is no such menu or item. Nothing is sent on sock: when the menu cannot be built, the
// request goes on without a view.
std::optional<std::string> view_of_listed_item(const RequestCmd& cmd, int sock);
