// Gopher+ item information (the "!" command): the attributes of one item.
#pragma once

#include "io/request_cmd.h"

// Sends the item information of the request's item on sock.
// Not built yet: answers with an error reply.
void item_info(const RequestCmd& cmd, int sock);
