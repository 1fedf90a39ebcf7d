// The configuration reader over arbitrary text: it never crashes, never reads past its line
// buffer, and reports an error with its message instead of ending. INCLUDE lines naming
// "inc" (relative or absolute) read the same text again, so nesting is exercised too; one
// naming "unreadable" opens a file whose first read fails (a directory, say).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "config/config_reader.h"
#include "config/server_config.h"

namespace {

class UnreadableSource : public ByteSource {
  public:
    int readbuf(char*, int) override { return -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    ConfigOpener open = [&](const std::string& path) -> std::shared_ptr<ByteSource> {
        if (path == "main" || path == "/inc" || path == "/opt/lib/gopher/inc") {
            return std::make_shared<BufferSource>(text);
        }
        if (path == "/unreadable" || path == "/opt/lib/gopher/unreadable") {
            return std::make_shared<UnreadableSource>();
        }
        return nullptr;
    };
    ServerConfig config;
    std::string message;
    ConfigStatus status = GDCreadFile(config, "main", open, message);
    if ((status == CONF_OK) != message.empty()) abort();
    if (config.aux_patterns.count() != config.aux_files.count()) abort();
    if (config.protected_items.patterns.count() != config.protected_items.methods.count()) {
        abort();
    }

    // The questions the server asks of whatever was read: any answer will do, only a crash
    // or a sanitizer report counts.
    (void)GDCCanBrowse(config, "host.example.org", "192.0.2.7", 3);
    (void)GDCCanFTP(config, "", "", 0);
    GDCauthType(config, "/private/doc");
    GDCauthAsk(config, "/private/doc");
    GDCignore(config, "core");
    std::unique_ptr<ExtEntry> view;
    (void)GDCViewExtension(config, "doc.txt", view);
    ExtEntry row;
    (void)GDCBlockExtension(config, "doc.abstract", row);
    (void)EXAviewSearch(config.ext_table, row, "text/plain En_US");
    return 0;
}
