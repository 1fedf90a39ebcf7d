// %XX decoding: the output is never longer than the input, decoding works in place, and
// decoding what Tohexstr wrote gives the original back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "io/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text(bytes.substr(0, bytes.find('\0')));

    std::string out(text.size() + 1, '\x7f');
    Fromhexstr(text.c_str(), out.data());
    if (std::strlen(out.c_str()) > text.size()) abort();
    std::string in_place = text;
    Fromhexstr(in_place.data(), in_place.data());
    if (std::strcmp(in_place.c_str(), out.c_str()) != 0) abort();
    if (Fromhexstr(bytes).size() > bytes.size()) abort();

    std::string hex(text.size() * 3 + 1, '\0');
    Tohexstr(text.c_str(), hex.data());
    std::string back(hex.size(), '\0');
    Fromhexstr(hex.c_str(), back.data());
    if (std::strcmp(back.c_str(), text.c_str()) != 0) abort();
    if (Fromhexstr(Tohexstr(bytes)) != bytes) abort();
    return 0;
}
