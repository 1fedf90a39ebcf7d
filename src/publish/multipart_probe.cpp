#include "publish/multipart_probe.h"

#include "config/server_config.h"
#include "io/debug.h"
#include "publish/mail_file.h"

SeparatorPatterns::SeparatorPatterns() {
    if (!Config) return;
    const PtrArray<CountedString>& seps = Config->file_separators;
    for (int i = 0; i < seps.count(); i++) {
        auto re = std::make_unique<BasicRegex>();
        const char* pattern = seps[i].value();
        // An empty pattern would make every file a multipart file.
        if (pattern != nullptr && *pattern != '\0') {
            std::string error = re->compile(pattern);
            if (!error.empty()) Debugf("Bad separator pattern %s: %s\n", pattern, error.c_str());
        }
        patterns_.push_back(std::move(re));
    }
}

int SeparatorPatterns::septype(const char* text) const {
    if (text == nullptr) return -2;
    if (is_mail_from_line(text) == 0) return -1;
    for (size_t i = 0; i < patterns_.size(); i++)
        if (patterns_[i]->match(text) == 1) return static_cast<int>(i);
    return -2;
}

int is_multipartfile(const char* text) {
    return SeparatorPatterns().septype(text);
}
