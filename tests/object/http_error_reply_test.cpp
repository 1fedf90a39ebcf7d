// The error reply in the HTTP form: the status each kind of message gets, and the page.
#include "object/http_error_reply.h"

#include <gtest/gtest.h>

#include "config/server_config.h"
#include "io/http_reply.h"

namespace {

// Most cases share code 1, so the wording decides. "does not exist" counts at the end of a
// message, even with "!!" after it, but not when more words follow. Text that matches no known
// wording gets 500.
TEST(HttpErrorReply, EachKindOfMessageHasItsStatus) {
    // Starts a reply for which no status has been stated, so the cases below are judged by code
    // and message alone.
    http_reply_open(99, false);
    struct Case {
        int code;
        const char* message;
        int status;
    } cases[] = {
        {1, "'foo' does not exist", 404},
        {1, "'/a.txt' does not exist!!", 404},
        {1, "- Cannot access directory '/x'", 404},
        {1, "Cannot access directory '/x'", 404},
        {1, "Cannot access file", 404},
        {2, "Sorry, no access to this item", 403},
        {1, "Your ticket is invalid", 403},
        {1, "Refused to run this program", 403},
        {1, " Missing input data to ASK form", 403},
        {1, "Links of this kind are not followed", 403},
        {1, "Sorry, too busy now...", 503},
        {1, "Too busy right now", 503},
        {1, "System is too busy right now. Please try again later.", 503},
        {1, "Malformed command", 400},
        {1, "Range specifier error", 400},
        {1, "Request data too large", 400},
        {1, "Data_Dir dissappeared!", 500},
        {1, "Cannot write ask data", 500},
        {1, "does not exist in a sentence", 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(http_error_status(c.code, c.message), c.status) << c.message;
    // A status stated for the reply wins.
    http_reply_state(kHttpBadRequest, kHttpPageType, -1);
    // The same message gave 404 in the table above.
    EXPECT_EQ(http_error_status(1, "'foo' does not exist"), 400);
    // The reply state is global; left as it is, the stated 400 would carry over into later tests.
    http_reply_reset();
}

TEST(HttpErrorReply, ThePageCarriesTheStatusAndTheEscapedMessage) {
    // The status supplies both title and heading. The message and each further line get a
    // paragraph of their own, and single quotes stay as they are, since this is text and not an
    // attribute.
    EXPECT_EQ(http_error_page(404, "'<b>' does not exist", {"more & less"}),
              "<!DOCTYPE html>\r\n<HTML>\r\n<HEAD>\r\n<META charset=\"utf-8\">\r\n"
              "<TITLE>404 Not Found</TITLE>\r\n</HEAD>\r\n<BODY>\r\n<H1>404 Not Found</H1>\r\n"
              "<P>'&lt;b&gt;' does not exist</P>\r\n<P>more &amp; less</P>\r\n</BODY>\r\n"
              "</HTML>\r\n");
}

}  // namespace
