// Listing lines of a Macintosh server from anywhere (see ftp_listing_fuzz.h for what must hold).
#include "ftp_listing_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_listing(data, size, FTPKIND_MACOS);
    return 0;
}
