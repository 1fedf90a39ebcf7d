#include "publish/multipart_probe.h"

#include <string>
#include <string_view>

#include "config/server_config.h"
#include "io/debug.h"
#include "publish/mail_file.h"

SeparatorPatterns::SeparatorPatterns() {
    if (!Config) return;
    const PtrArray<SharedPattern>& seps = Config->file_separators;
    for (int i = 0; i < seps.count(); i++) {
        const SharedPattern& pattern = seps[i];
        // An empty pattern would make every file a multipart file.
        if (*pattern.c_str() == '\0') {
            patterns_.emplace_back();
            continue;
        }
        if (!pattern.compiled())
            Debugf("Bad separator pattern %s: %s\n", pattern.c_str(), pattern.error().c_str());
        patterns_.push_back(pattern);
    }
}

namespace {

// The lines of text, each without its line end ("\n" or "\r\n"); an empty text is one empty
// line.
std::vector<std::string> lines_without_ends(const char* text) {
    std::vector<std::string> lines;
    std::string_view rest = text;
    do {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);
        lines.emplace_back(line);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    } while (!rest.empty());
    return lines;
}

}  // namespace

int SeparatorPatterns::septype(const char* text) const {
    if (text == nullptr) return -2;
    if (is_mail_from_line(text) == 0) return -1;
    if (patterns_.empty()) return -2;
    // A pattern sees a line without its line end, so "$" anchors at the line's last character.
    std::vector<std::string> lines = lines_without_ends(text);
    for (size_t i = 0; i < patterns_.size(); i++)
        for (const std::string& line : lines)
            if (patterns_[i].match(line.c_str()) == 1) return static_cast<int>(i);
    return -2;
}

int is_multipartfile(const char* text) {
    return SeparatorPatterns().septype(text);
}
