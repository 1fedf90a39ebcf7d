// Helpers of the tests of what the server publishes: the name the server gives the loopback
// client, menu lines, error replies and logins built and replies taken apart, and programs
// found in PATH.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The name the server sees for a client on 127.0.0.1: the reverse name of the address when a
// forward lookup of that name gives the address back, otherwise the dotted address. Asked of
// this machine's resolver (/etc/hosts first), never assumed.
std::string confirmed_loopback_name();

// One menu line of the server on port: type and title, selector, "localhost" (the test
// site's host alias) and the port, then the ending ("\t+" for a Gopher+ item, "\t?" for an
// ASK item, "" for neither).
std::string item_line(const std::string& type_title, const std::string& selector, int port,
                      const std::string& ending = "\t+");

// The lines of a reply, without their CR LF; a last piece without CR LF is a line too.
std::vector<std::string> reply_lines(const std::string& reply);

// The part of a Gopher+ listing that describes the item titled title: from its "+INFO:" line
// to the next one or the end; "" when there is no such item.
std::string listing_of(const std::string& listing, const std::string& title);

// The menu lines of a reply whose title (after the type character) is title; "" when none.
std::string line_titled(const std::string& reply, const std::string& title);
// The selector field of a menu line.
std::string selector_of(const std::string& line);

// A text as the server sends it as a document: each line with CR LF, then ".".
std::string as_text(const std::string& lines);

// The error reply of the test site in its plain form, and in its Gopher+ form with the code.
std::string plain_error(const std::string& message);
std::string gplus_error(int code, const std::string& message);

// The answers of the login form sent for the selector.
std::string login_request(const std::string& selector, const std::string& user,
                          const std::string& password);
// The ticket that the reply's selectors carry for user ("" when none does).
std::string ticket_in(const std::string& reply, const std::string& user);

// The full path of a program found in PATH, or "".
std::string find_program(const std::string& name);

// The names in the directory that begin with ".cache" (menu caches and their temporary
// files), sorted.
std::vector<std::string> cache_files(const std::string& dir);

// The file's modification time as the Gopher+ "Mod-Date:" attribute gives it.
std::string mod_date_of(const std::string& path);

}  // namespace e2e
