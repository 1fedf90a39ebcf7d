/*
 * Checks how FIOgetargv splits a command line into words and when it refuses one. A refusal gives
 * an empty result, which differs from the valid list of no words that an empty line yields.
 */
#include "io/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Words = std::vector<std::string>;

// A leading space produces an empty first word, while later runs of blanks add none. A backslash
// escapes outside quotes and is kept literally inside them.
TEST(FIOgetargv, SplitsWithShellLikeQuoting) {
    struct Case {
        const char* line;
        Words want;
    } cases[] = {
        {R"(prog "a b" 'c d' e\ f)", {"prog", "a b", "c d", "e f"}},
        {" prog", {"", "prog"}},
        {"prog  \t x  \t ", {"prog", "x"}},
        // A quote of the other kind inside quotes is dropped too.
        {R"('say "hi"' "it's")", {"say hi", "its"}},
        {R"("a\b" 'c\d' e\\f g\)", {R"(a\b)", R"(c\d)", R"(e\f)", "g"}},
        {R"(x "" y)", {"x", "", "y"}},
        {R"(unbalanced "quote here)", {"unbalanced", "quote here"}},
        {"odd 'single", {"odd", "single"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto got = FIOgetargv(c.line);
        ASSERT_TRUE(got) << c.line;
        EXPECT_EQ(*got, c.want) << c.line;
    }
    EXPECT_FALSE(FIOgetargv(nullptr));
}

TEST(FIOgetargv, RefusesLinesBeyondItsLimits) {
    std::string words;
    for (int i = 0; i < kFIOargsMax; i++) words += "w ";
    auto at_limit = FIOgetargv(words.c_str());
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->size(), static_cast<size_t>(kFIOargsMax));
    std::string many;
    for (int i = 0; i < 200; i++) many += "w" + std::to_string(i) + " ";
    EXPECT_FALSE(FIOgetargv(many.c_str()));
    EXPECT_TRUE(FIOgetargv(std::string(kFIOwordMax, 'x').c_str()));
    // One character too many refuses the whole line instead of shortening the word.
    EXPECT_FALSE(FIOgetargv(("prog " + std::string(kFIOwordMax + 1, 'x')).c_str()));
}
