// Item information of a "validate " selector: the item with the ASK form of the method that
// protects it.
#pragma once

#include "io/request_cmd.h"

// Answers the "!" request whose selector begins with "validate ": the record of the item as
// its directory lists it, under the login selector, with the login form as its ASK block;
// "Cannot find item information for that item" when the directory does not list it.
void ask_item_info(const RequestCmd& cmd, int sock);
