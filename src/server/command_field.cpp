/*
 * Sorts a Gopher+ command by its first character and keeps what follows as the view or the filter.
 */
#include "server/command_field.h"

CommandField parse_command_field(const char* command) {
    CommandField f;
    if (command == nullptr || command[0] == '\0') return f;
    switch (command[0]) {
        case '+':
            if (command[1] == '\0') {
                f.kind = CommandKind::kPlusAlone;
            } else {
                f.kind = CommandKind::kView;
                f.view = command + 1;
            }
            break;
        case '!':
            // Text after the "!" is ignored.
            f.kind = CommandKind::kItemInfo;
            break;
        case '$':
            f.kind = CommandKind::kAttrMenu;
            f.view = kGplusMenuView;
            // "$+INFO" gives the filter "+INFO"; a bare "$" leaves it unset, not empty.
            if (command[1] != '\0') f.filter = command + 1;
            break;
        default:
            f.kind = CommandKind::kMalformed;
            break;
    }
    return f;
}
