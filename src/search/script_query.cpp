#include "search/script_query.h"

#include <string>

#include "io/byte_source.h"
#include "io/command_line.h"
#include "io/debug.h"
#include "io/file_stream.h"
#include "io/globals.h"
#include "io/openers.h"
#include "io/process_stream.h"
#include "object/gopher_item.h"
#include "object/gopher_menu.h"
#include "publish/document_programs.h"

namespace {

constexpr int kMenuStartSize = 32;

// Everything the program prints; false when reading it failed.
bool read_output(FileStream& out, std::string& text) {
    char buf[kFIObufSize];
    for (;;) {
        int n = out.readbuf(buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) return false;
        text.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace

int ShellIndexQuery(int sock, const char* scriptpath, const char* words, int gplus) {
    std::string program = fixfile(scriptpath);
    Debugf("Search script is \"%s\" %s\n", program.c_str(), words != nullptr ? words : "");
    auto args = FIOgetargv(words != nullptr ? words : "");
    if (!args || program.empty()) return -1;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args->begin(), args->end());
    UniqueFd input = program_empty_input();
    FileStreamPtr out = FIOopenProcess(program.c_str(), argv, "r", input.get());
    if (!out) return -1;
    std::string text;
    bool complete = read_output(*out, text);
    (void)FIOclose(std::move(out));  // what the script printed is its answer, whatever its status
    std::unique_ptr<GopherMenu> menu = GDnew(kMenuStartSize);
    BufferSource source(text);
    // The menu holds what could be read of the output, and nothing else is asked of it.
    if (!text.empty() && text[0] == '+')
        (void)GDplusfromNet(*menu, source);
    else
        GDfromNet(*menu, source);
    if (!complete) Debugf("the search script's output ended early\n");
    // The reply; the caller ends it.
    if (!gplus)
        (void)GDtoNet(*menu, sock, 0, Gticket.value());
    else if (GSsendHeader(sock, -1) == 0)
        (void)GDplustoNet(*menu, sock, nullptr, Gticket.value());
    return 0;
}
