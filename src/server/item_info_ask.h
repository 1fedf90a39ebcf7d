// Item information of a "validate " selector: the item with the ASK form of the method that
// protects it.
#pragma once

#include "io/request_cmd.h"

struct ScanNotes;

// Answers the "!" request whose selector begins with "validate ": the record of the item as
// its directory lists it, under the login selector, with the login form as its ASK block;
// "Cannot find item information for that item" when the directory does not list it.
void ask_item_info(const RequestCmd& cmd, int sock);

// The step both kinds of item information end their lookup with: back to the data root, then
// true when the item was found (found >= 0); else false after the error reply "Cannot find
// item information for that item", unless the scan has replied already.
[[nodiscard]] bool item_found_or_reply(int found, const ScanNotes& notes, int sock);
