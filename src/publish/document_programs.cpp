#include "publish/document_programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "config/server_config.h"
#include "io/command_line.h"
#include "io/debug.h"
#include "io/globals.h"
#include "io/log.h"
#include "io/openers.h"
#include "io/process_stream.h"
#include "io/strformat.h"
#include "io/text.h"
#include "io/unique_fd.h"
#include "publish/ask_answers.h"

namespace {

// The script's standard input: the request's ASK answers from their start, or nothing.
UniqueFd script_input() {
    if (ASKfd && lseek(ASKfd.get(), 0, SEEK_SET) == 0) {
        UniqueFd answers(fcntl(ASKfd.get(), F_DUPFD_CLOEXEC, 0));
        if (answers) return answers;
    }
    return program_empty_input();
}

// The path a program is given: the file that was checked, as the system names it (an
// absolute path, so that it stays right in the script's own directory).
std::string program_path(const char* path) {
    std::string fixed = fixfile(path);
    if (fixed.empty() || fixed[0] == '/') return fixed;
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) return std::string();
    return std::string(cwd) + "/" + fixed;
}

// The script's directory: path cut at its last "/" ("/" for a script at the top).
std::string script_directory(const char* path) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr || slash == path) return "/";
    return std::string(path, static_cast<size_t>(slash - path));
}

// The command line as a shell would have been given it, for the debug output and the log.
std::string script_command_line(const char* path, const char* args) {
    std::string line = dochroot ? strformat("\"%s\" %s", path, args)
                                : strformat("\"%s/%s\" %s", Data_Dir, path, args);
    if (ASKfile.has_value()) return line + " < " + ASKfile.c_str();
    return line + " < /dev/null ";
}

// Starts a program in the directory dir (the server's own working directory is kept).
FileStreamPtr start_in(const std::string& dir, const std::string& program,
                       const std::vector<std::string>& argv, int stdin_fd) {
    UniqueFd here(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    bool moved = rchdir(dir.c_str()) == 0;
    FileStreamPtr s = FIOopenProcess(program.c_str(), argv, "r", stdin_fd);
    if (moved && here && fchdir(here.get()) != 0)
        Debugf("cannot return to the working directory\n");
    return s;
}

FileStreamPtr run_decoder(const std::string& decoder, const char* path) {
    if (DEBUG) {
        std::string line = dochroot ? strformat("%s '%s'", decoder.c_str(), path)
                                    : strformat("%s '%s/%s'", decoder.c_str(), Data_Dir, path);
        Debugf("Executing decoder %s\n", line.c_str());
    }
    std::string file = program_path(path);
    if (file.empty()) return nullptr;
    UniqueFd input = program_empty_input();
    return FIOopenProcess(decoder.c_str(), {decoder, file}, "r", input.get());
}

FileStreamPtr run_script(int sock, const char* path, bool* refused) {
    const char* args = EXECargs.has_value() ? skip_whitespace(EXECargs.value()) : "";
    std::string line = script_command_line(path, args);
    std::string program = program_path(path);
    if (program.empty()) return nullptr;
    std::vector<std::string> argv = {program};
    if (EXECargs.has_value()) {
        // The arguments come from the client: they pass the character check, and are split
        // into words, never given to a shell.
        if (!GpopenAllowed(args)) {
            LOGGopher(sock, "Possible Security Violation '%s'", line.c_str());
            if (refused != nullptr) *refused = true;
            return nullptr;
        }
        auto words = FIOgetargv(args);
        if (!words) {
            if (refused != nullptr) *refused = true;
            return nullptr;
        }
        argv.insert(argv.end(), words->begin(), words->end());
    }
    if (DEBUG) Debugf("Executing %s\n", line.c_str());
    UniqueFd input = script_input();
    FileStreamPtr s = start_in(script_directory(path), program, argv, input.get());
    // A script whose interpreter cannot be started is refused too: sending it "as stored"
    // would show its source.
    if (!s && refused != nullptr) *refused = true;
    if (s && DEBUG) Debugf("Zcat/popen is okay\n");
    return s;
}

}  // namespace

std::string iscompressed(const char* path) {
    if (path == nullptr || *path == '\0' || !Config) return std::string();
    static ExtEntry row;  // one scratch row for the process
    if (EXAcasedSearch(Config->ext_table, row, path, EXT_DECODER) != 1) return std::string();
    return row.argument.c_str();
}

bool isshellscript(const char* line) {
    return line != nullptr && line[0] == '#' && line[1] == '!';
}

bool isexec(int fd) {
    struct stat st;
    if (fstat(fd, &st) < 0) return false;
    return (st.st_mode & S_IXUSR) != 0;
}

FileStreamPtr specialfile(int sock, int fd, const char* path, bool* refused,
                          const struct stat* status) {
    if (refused != nullptr) *refused = false;
    if (path == nullptr) return nullptr;
    // A document that is neither compressed nor executable is sent as stored, unread here.
    std::string decoder = iscompressed(path);
    bool exec = status != nullptr ? (status->st_mode & S_IXUSR) != 0 : isexec(fd);
    if (decoder.empty() && !exec) return nullptr;
    char first[kFirstLineMax];
    ssize_t n = pread(fd, first, sizeof first - 1, 0);
    if (n <= 0) return nullptr;  // an empty file is never decoded or run
    first[n] = '\0';

    // A compressed file is decoded even when it would also qualify as a script.
    if (!decoder.empty()) return run_decoder(decoder, path);
    if (isshellscript(first)) return run_script(sock, path, refused);
    return nullptr;
}

int Specialclose(FileStreamPtr stream) {
    if (ASKfile.has_value()) ASKrelease();
    if (!stream) return 0;
    return FIOclose(std::move(stream));
}

bool GpopenAllowed(const char* command) {
    if (command == nullptr) return false;
    bool dquote = false;
    bool squote = false;
    for (const char* p = command; *p != '\0'; p++) {
        switch (*p) {
            case '\n':
            case '!':
            case '$':
            case '\\':
            case '`':
                return false;
            case '"':
                if (!squote) dquote = !dquote;
                break;
            case '\'':
                if (!dquote) squote = !squote;
                break;
            default:
                if (!dquote && !squote && std::strchr("&()=;>?[]^{|}", *p) != nullptr) return false;
        }
    }
    return true;
}

UniqueFd program_empty_input() {
    UniqueFd null = uopen("/dev/null", O_RDONLY);
    if (null) return null;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) < 0) return UniqueFd();
    close(ends[1]);
    return UniqueFd(ends[0]);
}

FileStreamPtr Gpopen(int sock, const char* command, const char* mode, int stdin_fd) {
    if (command == nullptr) return nullptr;
    if (!GpopenAllowed(command)) {
        LOGGopher(sock, "Possible Security Violation '%s'", command);
        return nullptr;
    }
    UniqueFd input;
    if (stdin_fd < 0 && mode != nullptr && mode[0] == 'r') {
        input = program_empty_input();
        stdin_fd = input.get();
    }
    return FIOopenCmdline(command, mode, stdin_fd);
}
