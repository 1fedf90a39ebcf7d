// The Gopher+ command field of a request: which view the client asked for, item information,
// or an attribute menu.
#pragma once

#include <optional>
#include <string>

constexpr const char* kGplusMenuView = "application/gopher+-menu";

enum class CommandKind {
    kNone,       // no command (or an empty one)
    kView,       // "+" and a view
    kPlusAlone,  // "+": the view is chosen from the item
    kItemInfo,   // "!": the item's attributes
    kAttrMenu,   // "$": the Gopher+ menu, with an optional attribute filter
    kMalformed,  // anything else
};

struct CommandField {
    CommandKind kind = CommandKind::kNone;
    std::optional<std::string> view;    // the view asked for ("+view", or the "$" menu view)
    std::optional<std::string> filter;  // the attribute names after "$"
};

CommandField parse_command_field(const char* command);
