// Mailboxes and multipart files from anywhere: the splitter never reads past its line
// buffer, and its entries are in file order, do not overlap, lie inside the file, begin and
// end at line starts, and carry titles that fit the title buffer without a line feed.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/server_config.h"
#include "io/byte_source.h"
#include "publish/mail_file.h"

namespace {

void configure() {
    Config = GDCnew();
    if (GDCtokens(*Config, "FILESEP", "^-----") != 1) abort();
    if (GDCtokens(*Config, "FILESEP", "^=\\{3\\} [A-Z]") != 1) abort();
}

bool at_line_start(const std::string& text, int offset) {
    return offset == 0 || offset == static_cast<int>(text.size()) || text[offset - 1] == '\n';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool configured = (configure(), true);
    (void)configured;
    std::string text(reinterpret_cast<const char*>(data), size);
    BufferSource src(text);
    std::vector<MailEntry> entries;
    int n = split_mailfile(src, [&](const MailEntry& e) {
        entries.push_back(e);
        return true;
    });
    if (n != static_cast<int>(entries.size())) abort();
    int last_end = 0;
    for (const MailEntry& e : entries) {
        if (e.start < last_end || e.end <= e.start || e.end > static_cast<int>(size)) abort();
        if (!at_line_start(text, e.start) || !at_line_start(text, e.end)) abort();
        if (e.title.size() >= static_cast<size_t>(kMailTitleMax)) abort();
        if (e.title.find('\n') != std::string::npos) abort();
        last_end = e.end;
    }
    // A sink that refuses the first entry stops the splitting there.
    BufferSource again(text);
    int calls = 0;
    int stopped = split_mailfile(again, [&](const MailEntry&) { return ++calls < 1; });
    if (calls != (entries.empty() ? 0 : 1) || stopped != (entries.empty() ? 0 : -1)) abort();
    return 0;
}
