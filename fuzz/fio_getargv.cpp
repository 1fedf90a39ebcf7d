// Command-line splitting: never crashes, and whatever it returns stays inside its limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "io/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    auto argv = FIOgetargv(line.c_str());
    if (!argv) return 0;
    if (argv->size() > static_cast<size_t>(kFIOargsMax)) abort();
    for (const std::string& word : *argv) {
        if (word.size() > static_cast<size_t>(kFIOwordMax)) abort();
    }
    return 0;
}
