// Listing mode: the root menu of the data directory on standard output, then the end.
#pragma once

[[noreturn]] void run_listing_mode();
