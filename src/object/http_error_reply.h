// The error reply in the HTTP form: a status that says what went wrong and a small page
// with the message, in place of the Gopher error item.
#pragma once

#include <string>
#include <vector>

// The status of an error reply: the one stated for the reply when it is an error status,
// else the kind of the message (404 for what does not exist, 403 for refusals and protected
// items, 503 when too busy, 400 for a malformed request, 500 for anything else).
int http_error_status(int code, const std::string& message);

// The page that carries the message and its further lines.
std::string http_error_page(int status, const std::string& message,
                            const std::vector<std::string>& further);

// Sends the error reply on sock in the HTTP form, unless the reply has begun already (then
// nothing more can be said), and closes sock.
void http_error_reply(int sock, int code, const std::string& message,
                      const std::vector<std::string>& further);
