/*
 * Checks how the command field of a request is sorted into a kind, with an optional view and an
 * optional filter, by running one table of commands through the parser.
 */
#include "server/command_field.h"

#include <gtest/gtest.h>

namespace {

// The first character picks the kind, so " +" is malformed: a leading space is not skipped. "$"
// brings its own fixed view and keeps what follows as the filter, plus sign included, while text
// after "!" is accepted but not reported.
TEST(CommandField, EachFormGivesItsKindViewAndFilter) {
    struct Case {
        const char* command;
        CommandKind kind;
        std::optional<std::string> view;
        std::optional<std::string> filter;
    } cases[] = {
        {nullptr, CommandKind::kNone, std::nullopt, std::nullopt},
        {"", CommandKind::kNone, std::nullopt, std::nullopt},
        {"+", CommandKind::kPlusAlone, std::nullopt, std::nullopt},
        {"+text/html", CommandKind::kView, "text/html", std::nullopt},
        {"+text/plain En_US", CommandKind::kView, "text/plain En_US", std::nullopt},
        {"!", CommandKind::kItemInfo, std::nullopt, std::nullopt},
        {"!+ABSTRACT", CommandKind::kItemInfo, std::nullopt, std::nullopt},
        {"$", CommandKind::kAttrMenu, "application/gopher+-menu", std::nullopt},
        {"$+ADMIN", CommandKind::kAttrMenu, "application/gopher+-menu", "+ADMIN"},
        {"x", CommandKind::kMalformed, std::nullopt, std::nullopt},
        {" +", CommandKind::kMalformed, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        CommandField f = parse_command_field(c.command);
        const char* label = c.command != nullptr ? c.command : "(none)";
        EXPECT_EQ(f.kind, c.kind) << label;
        EXPECT_EQ(f.view, c.view) << label;
        EXPECT_EQ(f.filter, c.filter) << label;
    }
}

}  // namespace
