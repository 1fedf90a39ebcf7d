/*
 * Checks that strformat fills in printf conversions, allows an empty result and returns 5002
 * characters without cutting them.
 */
#include "io/strformat.h"

#include <gtest/gtest.h>

#include <string>

TEST(Strformat, FormatsLikePrintf) {
    EXPECT_EQ(strformat("%s %d : %s\n", "a", 42, "b"), "a 42 : b\n");
    EXPECT_EQ(strformat("%s", ""), "");
}

TEST(Strformat, LongTextIsFormattedWhole) {
    std::string big(5000, 'x');
    std::string out = strformat("<%s>", big.c_str());
    EXPECT_EQ(out, "<" + big + ">");
}
