// The example site as the README serves it: a copy of examples/data in a temporary directory
// (the server writes its menu caches there, never into the source tree), served by the real
// menud with examples/menud.conf on a free loopback port.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "support/temp_dir.h"

namespace e2e {

class ExampleSite {
  public:
    ExampleSite();

    // Starts menud in the foreground without chroot (-c) on the copy. False when it did not
    // listen.
    bool start(const std::map<std::string, std::string>& env = {});
    // Starts it as root would run it: confined to a chroot of the copy, serving as nobody,
    // with the configuration conf.
    bool start_confined(const std::string& conf, const std::map<std::string, std::string>& env);

    int port() const { return server_.port(); }
    const Server& server() const { return server_; }
    // A file of the copy, and the same file in the source tree.
    std::string data(const std::string& rel) const { return dir_.at("data/" + rel); }
    static std::string source(const std::string& rel);
    // "gopher://127.0.0.1:PORT/" followed by rest.
    std::string url(const std::string& rest) const;
    // A menu line of this server as the example configuration names it (HostAlias localhost).
    std::string menu_line(const std::string& type_and_title, const std::string& selector,
                          const std::string& last_field = "+") const;

  private:
    bool start_with(const std::vector<std::string>& mode, const std::string& conf,
                    const std::map<std::string, std::string>& env);
    TempDir dir_;
    Server server_;
};

// A text file as a Gopher text reply: every line ends with CR LF, a line holding a single
// "." is doubled, and a line with a single "." ends the reply.
std::string gopher_text(const std::string& file_bytes);

// The byte offsets at which lines beginning with prefix start.
std::vector<size_t> line_starts(const std::string& text, const std::string& prefix);

}  // namespace e2e
