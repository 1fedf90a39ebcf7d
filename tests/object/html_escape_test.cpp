/*
 * Checks that text escaping replaces the ampersand and angle brackets, that attribute escaping
 * also replaces both quotes, and that a byte limit drops whatever would not fit whole.
 */
#include <gtest/gtest.h>

#include "object/html_escape.h"

namespace {

TEST(HtmlEscape, TextEscapesMarkupCharacters) {
    EXPECT_EQ(html_escape_text("a & b <c> \"d\" 'e'"), "a &amp; b &lt;c&gt; \"d\" 'e'");
    EXPECT_EQ(html_escape_text(""), "");
    EXPECT_EQ(html_escape_text("plain text"), "plain text");
}

TEST(HtmlEscape, AttributeEscapesQuotesToo) {
    EXPECT_EQ(html_escape_attr("\"><script>x('y')</script>&"),
              "&quot;&gt;&lt;script&gt;x(&#39;y&#39;)&lt;/script&gt;&amp;");
}

TEST(HtmlEscape, BoundedOutputNeverCutsAReference) {
    // The reference for an ampersand takes 5 bytes, so after "ab" it needs a limit of 7.
    EXPECT_EQ(html_escape_text("ab&cd", 6), "ab");
    EXPECT_EQ(html_escape_text("ab&cd", 7), "ab&amp;");
    // Each quote becomes 6 bytes: two fit in 17, a third would need 18.
    EXPECT_EQ(html_escape_attr("\"\"\"", 17), "&quot;&quot;");
    EXPECT_EQ(html_escape_attr("abc", 0), "");
    EXPECT_EQ(html_escape_attr("abc", 100), "abc");
}

TEST(HtmlEscape, BoundedOutputNeverCutsAUtf8Sequence) {
    EXPECT_EQ(html_escape_text("a\xc3\xa9"
                               "b",
                               2),
              "a");
    EXPECT_EQ(html_escape_text("a\xc3\xa9"
                               "b",
                               3),
              "a\xc3\xa9");
    EXPECT_EQ(html_escape_text("\xe2\x82\xac\xe2\x82\xac", 5), "\xe2\x82\xac");
}

}  // namespace
