#include "config/config_reader.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/config_checks.h"
#include "io/debug.h"
#include "io/menud_exit.h"
#include "io/openers.h"
#include "io/regex.h"
#include "io/strformat.h"
#include "io/text.h"

namespace {

// A configuration file read through stdio, so that pipes and devices read like files and a
// directory fails at its first read.
class StdioSource : public ByteSource {
  public:
    explicit StdioSource(FilePtr f) : f_(std::move(f)) {}
    [[nodiscard]] int readbuf(char* dst, int n) override {
        if (n <= 0) return 0;
        size_t got = std::fread(dst, 1, static_cast<size_t>(n), f_.get());
        if (got == 0 && std::ferror(f_.get())) return -1;
        return static_cast<int>(got);
    }

  private:
    FilePtr f_;
};

// The text of a failed open or read: the system's reason when there is one.
std::string open_failure(int err) {
    return err != 0 ? std::strerror(err) : "cannot be read";
}

class ConfigReader {
  public:
    // With problems, every problem is noted there and reading goes on past it; without, the
    // first one ends the reading with its message.
    ConfigReader(ServerConfig& config, const ConfigOpener& open, std::string& message,
                 const char* include_dir, std::vector<std::string>* problems)
        : config_(config),
          open_(open),
          message_(message),
          include_dir_(include_dir),
          problems_(problems) {}

    ConfigStatus run(const char* path);

  private:
    struct Level {
        std::string path;
        std::shared_ptr<ByteSource> source;
        int next_line = 1;  // the number of the next physical line
    };

    ConfigStatus fail(ConfigStatus status, std::string message);
    ConfigStatus problem(ConfigStatus status, const std::string& specified,
                         const std::string& reason);
    std::shared_ptr<ByteSource> open_source(const std::string& path, int& err);
    bool read_physical(char* buf, int max);
    bool read_line(char* line);
    ConfigStatus apply(char* line);
    ConfigStatus include(const char* value);

    ServerConfig& config_;
    const ConfigOpener& open_;
    std::string& message_;
    const char* include_dir_;  // where relative INCLUDE names are
    std::vector<std::string>* problems_;
    std::vector<Level> stack_;
    ConfigStatus read_status_ = CONF_OK;
    std::string where_;           // "FILE:LINE" of the logical line being applied
    std::string physical_where_;  // "FILE:LINE" of the physical line read last
};

ConfigStatus ConfigReader::fail(ConfigStatus status, std::string message) {
    message_ = std::move(message);
    stack_.clear();
    return status;
}

// The message of a problem is the specified text, then "FILE:LINE: reason". When checking, only
// the second part is kept and reading goes on.
ConfigStatus ConfigReader::problem(ConfigStatus status, const std::string& specified,
                                   const std::string& reason) {
    std::string located = where_ + ": " + reason;
    if (problems_ != nullptr) {
        problems_->push_back(located);
        return CONF_OK;
    }
    return fail(status, specified + located + "\n");
}

std::shared_ptr<ByteSource> ConfigReader::open_source(const std::string& path, int& err) {
    errno = 0;
    std::shared_ptr<ByteSource> source = open_(path);
    err = errno;
    return source;
}

// The next physical line from the file on top of the stack; a file that ends is closed and
// reading goes on in the file below. False when the last file has ended or a read failed.
bool ConfigReader::read_physical(char* buf, int max) {
    while (!stack_.empty()) {
        Level& top = stack_.back();
        errno = 0;
        int rc = top.source->readline(buf, max);
        if (rc > 0) {
            physical_where_ = strformat("%s:%d", top.path.c_str(), top.next_line);
            size_t len = std::strlen(buf);
            if (len > 0 && buf[len - 1] == '\n') top.next_line++;
            return true;
        }
        if (rc < 0) {
            ConfigStatus status = stack_.size() == 1 ? CONF_CANNOT_OPEN : CONF_CANNOT_INCLUDE;
            where_ = strformat("%s:%d", top.path.c_str(), top.next_line);
            std::string path = top.path;
            ConfigStatus s = problem(status, strformat("Cannot open file '%s'\n", path.c_str()),
                                     open_failure(errno));
            if (s != CONF_OK) {
                read_status_ = s;
                return false;
            }
        }
        stack_.pop_back();
    }
    buf[0] = '\0';
    return false;
}

// One logical line: a trailing backslash becomes a line feed and the next physical line
// (from whichever file is on top by then) is appended in the space that is left.
bool ConfigReader::read_line(char* line) {
    if (!read_physical(line, kConfigLineMax)) return false;
    where_ = physical_where_;  // a logical line is known by its first physical line
    ZapCRLF(line);
    size_t len = std::strlen(line);
    while (len > 0 && line[len - 1] == '\\') {
        line[len - 1] = '\n';
        if (!read_physical(line + len, kConfigLineMax - static_cast<int>(len))) {
            return read_status_ == CONF_OK;
        }
        ZapCRLF(line + len);
        len = std::strlen(line);
    }
    return true;
}

ConfigStatus ConfigReader::apply(char* line) {
    char* p = line;
    while (*p != '\0' && (*p == ' ' || std::iscntrl(static_cast<unsigned char>(*p)))) p++;
    if (*p == '\0' || *p == '#') return CONF_OK;

    char* colon = std::strchr(p, ':');
    if (colon == nullptr) {
        return problem(CONF_NO_COLON, strformat("Bad line '%s'\n", line) + "Line needs a colon\n",
                       "no colon ends a keyword on this line");
    }
    std::string keyword(p, static_cast<size_t>(colon - p));
    const char* value = colon + 1;
    while (*value == ' ' || *value == '\t') value++;

    std::string reason = GDCcheckLine(keyword.c_str(), value);
    if (reason.empty() && strcasecmp(keyword.c_str(), "INCLUDE") == 0) return include(value);
    if (reason.empty() && GDCtokens(config_, keyword.c_str(), value) == 1) return CONF_OK;
    if (reason.empty()) reason = GDCrefusalReason(keyword.c_str());
    std::string message =
        strformat("Bad line '%s'\n", std::string(line, static_cast<size_t>(colon - line)).c_str());
    if (strcasecmp(keyword.c_str(), "ext") == 0) message += "please upgrade your menud.conf file\n";
    return problem(CONF_BAD_LINE, message, reason);
}

ConfigStatus ConfigReader::include(const char* value) {
    std::string path =
        value[0] == '/' ? std::string(value) : strformat("%s/%s", include_dir_, value);
    if (stack_.size() >= kIncludeMax) {
        return problem(CONF_NESTING, "Nesting level too deep for include directive\n",
                       strformat("including '%s' would open more than %d files at once",
                                 path.c_str(), kIncludeMax));
    }
    int err = 0;
    std::shared_ptr<ByteSource> source = open_source(path, err);
    if (!source) {
        return problem(
            CONF_CANNOT_INCLUDE, strformat("Cannot open file '%s'\n", path.c_str()),
            strformat("cannot include '%s': %s", path.c_str(), open_failure(err).c_str()));
    }
    stack_.push_back({path, std::move(source)});
    return CONF_OK;
}

ConfigStatus ConfigReader::run(const char* path) {
    std::string name = path != nullptr ? path : "";
    int err = 0;
    std::shared_ptr<ByteSource> source = path != nullptr ? open_source(name, err) : nullptr;
    if (!source) {
        std::string located = name + ": " + open_failure(err);
        if (problems_ != nullptr) {
            problems_->push_back(located);
            return CONF_CANNOT_OPEN;
        }
        return fail(CONF_CANNOT_OPEN,
                    strformat("Cannot open file '%s'\n", name.c_str()) + located + "\n");
    }
    stack_.push_back({name, std::move(source)});

    char line[kConfigLineMax];
    while (read_line(line)) {
        ConfigStatus status = apply(line);
        if (status != CONF_OK) return status;
    }
    return read_status_;
}

}  // namespace

std::shared_ptr<ByteSource> GDCopenFile(const std::string& path) {
    FilePtr f = ufopen(path.c_str(), "r");
    if (!f) return nullptr;
    return std::make_shared<StdioSource>(std::move(f));
}

ConfigStatus GDCreadFile(ServerConfig& config, const char* path, const ConfigOpener& open,
                         std::string& message, const char* include_dir) {
    message.clear();
    return ConfigReader(config, open, message, include_dir, nullptr).run(path);
}

size_t GDCcheckFile(ServerConfig& config, const char* path, const ConfigOpener& open,
                    std::vector<std::string>& problems) {
    size_t before = problems.size();
    std::string message;
    ConfigReader(config, open, message, kConfigDir, &problems).run(path);
    return problems.size() - before;
}

void GDCfatal(ConfigStatus status, const std::string& message) {
    std::FILE* stream = status == CONF_CANNOT_OPEN ? stdout : stderr;
    std::fputs(message.c_str(), stream);
    std::fflush(stream);
    menud_exit(-1);
}

void GDCfromFile(ServerConfig& config, const char* path) {
    std::string message;
    ConfigStatus status = GDCreadFile(config, path, GDCopenFile, message);
    if (status != CONF_OK) GDCfatal(status, message);
}

namespace {

// The auxiliary files one request has loaded, known by their file (a file named twice, or
// naming itself, is one file); a name that cannot be looked up stands for itself.
class LoadedFiles {
  public:
    // True the first time the file is seen.
    bool first_time(const std::string& path) {
        struct stat st;
        std::string key = ustat(path.c_str(), &st) == 0
                              ? strformat("%llu:%llu", static_cast<unsigned long long>(st.st_dev),
                                          static_cast<unsigned long long>(st.st_ino))
                              : "name:" + path;
        for (const std::string& seen : keys_)
            if (seen == key) return false;
        keys_.push_back(key);
        return true;
    }

  private:
    std::vector<std::string> keys_;
};

}  // namespace

int GDCevalDir(ServerConfig& config, const char* selector) {
    if (selector == nullptr) return 0;
    // Files loaded here may add pairs of their own; they are tried in the same pass. Each file
    // is loaded once: one whose AUXCONF line matches the selector again would add itself for
    // ever.
    LoadedFiles loaded;
    for (int i = 0; i < config.aux_patterns.count(); i++) {
        const SharedPattern& pattern = config.aux_patterns[i];
        if (!pattern.compiled()) break;
        if (pattern.match(selector) != 1) continue;
        std::string file = config.aux_files[i].c_str();
        if (!loaded.first_time(file)) continue;
        GDCfromFile(config, file.c_str());
        Debugf("Loading up aux menud.conf file %s", file.c_str());
        Debugf("For item %s\n", config.aux_patterns[i].c_str());
    }
    return 1;
}

size_t GDCcheckAuxFiles(const ServerConfig& config, const char* data_dir,
                        std::vector<std::string>& problems) {
    size_t before = problems.size();
    for (int i = 0; i < config.aux_files.count(); i++) {
        std::string file = config.aux_files[i].c_str();
        // A request reads a relative name from the data directory.
        if (file[0] != '/') file = std::string(data_dir) + "/" + file;
        ServerConfig scratch;
        GDCcheckFile(scratch, file.c_str(), GDCopenFile, problems);
    }
    return problems.size() - before;
}
