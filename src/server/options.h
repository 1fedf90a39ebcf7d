// The command line: options, the data directory and the port, and the usage text.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

constexpr const char* kOptionString = "CDFIVcL:l:o:tu:";

// What the command line asked for beyond the process-wide settings it sets directly.
struct StartupOptions {
    int usage_errors = 0;      // unknown options, -h, an unknown -u user, an over-long path
    int config_read = 0;       // a -o file was read (the default file is then not read)
    int foreground = 0;        // -F: no detaching, no debug output
    int need_root_for_u = 0;   // -u named another user while not running as root
    int data_dir_given = 0;    // the first positional argument was taken
    int port_given = 0;        // the second positional argument was taken
    int show_version = 0;      // -V or --version: print the version and end
    int show_help = 0;         // --help: the usage text on standard output, status 0
    int check_config = 0;      // -t: check the configuration, report every problem, end
    int collect_problems = 0;  // -o files are read noting every problem instead of ending
    std::vector<std::string> problems;  // -t: what is wrong with the -o files, FILE:LINE: reason
};

// Parses argv with the option string and applies each option in command-line order to the
// settings (Data_Dir, GopherPort, dochroot, RunFromInetd, DEBUG, maxload, Gdefusername, Guid,
// Ggid) and to Config (caching, log_file; a -o file is read when its option is met). Messages
// of a bad option go to standard error; nothing ends the process here. Stops at the first -u
// that needs root (the caller says so and ends).
// With checking, the -o files are read as -t reads them (every problem noted in problems).
StartupOptions menud_parse_options(int argc, char** argv, bool checking = false);

// A path joined to the working directory when it does not begin with "/": the directory, "/",
// the path. false when the result would not fit `room` bytes.
[[nodiscard]] bool join_to_cwd(const char* arg, std::string& out, size_t room);

// Writes the usage text to standard error (or to `out`).
void menud_usage(const char* progname, FILE* out = stderr);

// The port argument: a decimal number from 1 to 65535 and nothing else; else -1.
[[nodiscard]] int parse_port(const char* text);
