/*
 * Turns the command line into process-wide settings, Config values and a StartupOptions record.
 * menud_parse_options walks argv twice: prescan only notes a few flags, then the main loop applies
 * the options in order and take_positional reads what getopt left at optind. Config must exist
 * before the call, because several options write to it. Most bad input is counted in usage_errors
 * and parsing goes on, so one run can report several mistakes.
 */
#include "server/options.h"

#include <getopt.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config_reader.h"
#include "config/server_config.h"
#include "io/globals.h"

namespace {

constexpr size_t kJoinedPathMax = 256;  // a path joined to the working directory: 255 characters
constexpr long kPortMax = 65535;

void apply_log_file(const char* arg, StartupOptions& opts) {
    // The word syslog, in any letter case, is kept as it stands. Other relative names are made
    // absolute so that they survive a later chdir: log/a given in /srv becomes /srv/log/a.
    if (arg[0] == '/' || strcasecmp(arg, "syslog") == 0) {
        Config->log_file.set(arg);
        return;
    }
    std::string joined;
    if (!join_to_cwd(arg, joined, kJoinedPathMax)) {
        std::fprintf(stderr, "Log file name too long: %s\n", arg);
        opts.usage_errors++;
        return;
    }
    Config->log_file.set(joined.c_str());
}

void apply_config_file(const char* arg, StartupOptions& opts) {
    std::string path;
    if (!join_to_cwd(arg, path, kJoinedPathMax)) {
        std::fprintf(stderr, "Configuration file name too long: %s\n", arg);
        opts.usage_errors++;
        return;
    }
    if (opts.collect_problems) {
        GDCcheckFile(*Config, path.c_str(), GDCopenFile, opts.problems);
    } else {
        GDCfromFile(*Config, path.c_str());
    }
    // Set even when problems were noted, so the default file is not read on top of a faulty -o
    // file.
    opts.config_read = 1;
}

// Returns false when the option asks for root the process does not have.
bool apply_user(const char* arg, StartupOptions& opts) {
    struct passwd* pw = getpwnam(arg);
    if (pw == nullptr) {
        std::fprintf(stderr, "Could not find user '%s' in passwd file\n", arg);
        opts.usage_errors++;
        // An unknown user is a counted mistake, not a lack of root, so the remaining options are
        // still parsed.
        return true;
    }
    // Naming the user the process already runs as needs no root.
    if (pw->pw_uid != getuid() && getuid() != 0) {
        opts.need_root_for_u = 1;
        return false;
    }
    Gdefusername.set(arg);
    Guid = pw->pw_uid;
    Ggid = pw->pw_gid;
    return true;
}

// The order is fixed, directory before port. optind moves on even past a bad value, so the next
// argument is still judged in its own place.
void take_positional(int argc, char** argv, StartupOptions& opts) {
    if (optind < argc) {
        const char* dir = argv[optind++];
        // sizeof counts the closing zero, so a name of exactly that length is already too long.
        // Testing first keeps snprintf from cutting the path down to a different directory.
        if (std::strlen(dir) >= sizeof Data_Dir) {
            std::fprintf(stderr, "Data directory name too long: %s\n", dir);
            opts.usage_errors++;
        } else {
            std::snprintf(Data_Dir, sizeof Data_Dir, "%s", dir);
            opts.data_dir_given = 1;
        }
    }
    if (optind < argc) {
        const char* arg = argv[optind++];
        int port = parse_port(arg);
        if (port < 0) {
            std::fprintf(stderr, "Port must be a number from 1 to 65535, not '%s'\n", arg);
            opts.usage_errors++;
        } else {
            GopherPort = port;
            opts.port_given = 1;
        }
    }
    if (optind < argc) {
        std::fprintf(stderr, "Unexpected argument '%s'\n", argv[optind]);
        opts.usage_errors++;
    }
}

// The value lies above every single-byte character, so it cannot collide with a short option.
constexpr int kHelpOption = 256;  // --help has no short form: -h stays a usage error

// With a null flag pointer getopt_long returns the last column, so --version arrives as 'V'. The
// all-null row ends the table.
const struct option kLongOptions[] = {
    {"version", no_argument, nullptr, 'V'},
    {"help", no_argument, nullptr, kHelpOption},
    {nullptr, 0, nullptr, 0},
};

// Both passes use this call so that they split argv alike: in "-l -t" the second word is the log
// file's name each time, not an option.
int next_option(int argc, char** argv) {
    return getopt_long(argc, argv, kOptionString, kLongOptions, nullptr);
}

// The options that change what the rest of the command line does (-t decides how the -o files
// are read) are known before any option is applied.
void prescan(int argc, char** argv, StartupOptions& opts) {
    optind = 0;
    // Quiet in this pass, because the main loop meets a bad option again and getopt would report
    // it twice.
    opterr = 0;
    int c;
    while ((c = next_option(argc, argv)) != -1) {
        if (c == 'V') opts.show_version = 1;
        if (c == 't') opts.check_config = 1;
        if (c == kHelpOption) opts.show_help = 1;
    }
    opterr = 1;
}

}  // namespace

bool join_to_cwd(const char* arg, std::string& out, size_t room) {
    if (arg[0] == '/') {
        if (std::strlen(arg) >= room) return false;
        out = arg;
        return true;
    }
    char cwd[kJoinedPathMax];
    // A working directory that does not fit the buffer fails here, and the callers report it as a
    // name that is too long.
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    std::string joined = std::string(cwd) + "/" + arg;
    // room includes the closing zero: with 256, a joined path of 255 characters fits and one of
    // 256 does not. out is left untouched on failure.
    if (joined.size() >= room) return false;
    out = joined;
    return true;
}

int parse_port(const char* text) {
    if (text == nullptr || *text < '0' || *text > '9') return -1;
    long port = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9') return -1;
        port = port * 10 + (*p - '0');
        // Tested after each digit, so port stays at or below 655359 and cannot overflow however
        // long the text is. "65536" is refused at its last digit, when 6553 * 10 + 6 passes the
        // limit.
        if (port > kPortMax) return -1;
    }
    // "0" gets this far and is refused here, while leading zeros are accepted: "0070" gives 70.
    return port >= 1 ? static_cast<int>(port) : -1;
}

StartupOptions menud_parse_options(int argc, char** argv, bool checking) {
    StartupOptions opts;
    prescan(argc, argv, opts);
    opts.collect_problems = opts.check_config || checking;
    // -V and --help need nothing else of the command line, and must not read a -o file.
    if (opts.show_version || opts.show_help) return opts;
    optind = 0;  // a full reset, so the parser may run more than once in a process
    int c;
    while ((c = next_option(argc, argv)) != -1) {
        switch (c) {
            case 'C':
                Config->caching = 0;
                break;
            case 'D':
                DEBUG = 1;
                break;
            case 'F':
                opts.foreground = 1;
                break;
            case 'I':
                RunFromInetd = 1;
                break;
            case 'c':
                dochroot = 0;
                break;
            case 'L':
                maxload = std::atof(optarg);
                break;
            case 'l':
                apply_log_file(optarg, opts);
                break;
            case 'o':
                apply_config_file(optarg, opts);
                break;
            case 'u':
                // Leaves before the positional arguments are read, so the directory and port keep
                // their earlier values; the caller has to look at need_root_for_u.
                if (!apply_user(optarg, opts)) return opts;
                break;
            case 't':
                break;  // taken by the prescan
            default:    // -h and every unknown option
                opts.usage_errors++;
                break;
        }
    }
    // Must follow the loop: only when getopt_long has returned -1 does optind point at the first
    // argument that is not an option.
    take_positional(argc, argv, opts);
    return opts;
}

void menud_usage(const char* progname, FILE* out) {
    std::fprintf(out,
                 "Usage: %s [-CDFIVct] [-u username] [-o optionsfile] [-l logfile] [ -L loadavg ] "
                 "<datadirectory> <port>\n",
                 progname);
    std::fputs("   -C  turns caching off\n", out);
    std::fputs("   -D  enables copious debugging info\n", out);
    std::fputs("   -F  stays in the foreground without debugging info\n", out);
    std::fputs("   -I  enable \"inetd\" mode\n", out);
    std::fputs("   -V  prints the version and exits\n", out);
    std::fputs("   -c  disable chroot(), use secure open routines instead\n", out);
    std::fputs("   -t  checks the configuration, reports every problem and exits\n", out);
    std::fputs("   -u  specifies the username for use with -c\n", out);
    std::fprintf(out, "   -o  override the default options file '%s'\n", kDefaultConfigFile);
    std::fputs("   -l  specifies the name of a logfile\n", out);
    std::fputs("   -L  specifies maximum load to run at\n", out);
}
