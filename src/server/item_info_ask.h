// Item information of a "validate " selector: the item with the ASK form of the method that
// protects it.
#pragma once

#include "io/request_cmd.h"

// Answers the "!" request whose selector begins with "validate ". Not built yet (logins do
// not exist): answers with an error reply.
void ask_item_info(const RequestCmd& cmd, int sock);
