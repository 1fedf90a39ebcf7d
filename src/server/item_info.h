// Gopher+ item information (the "!" command): the attributes of one item.
#pragma once

#include "io/request_cmd.h"

// Sends the item information of the request's item on sock and ends it with ".\r\n": the
// server's own record for the root ("", "/", a one-character selector, or one that begins
// with "/"), else the attribute record of the item as the menu of its directory lists it.
// An item that cannot be found gets the error reply, which closes sock.
void item_info(const RequestCmd& cmd, int sock);
