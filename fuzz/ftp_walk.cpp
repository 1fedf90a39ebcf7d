// Paths of FTP selectors from anywhere: the walk gives the components between the slashes,
// each sent form fits a command line, has no "/", and keeps high-bit bytes and spaces only
// where they are quoted; a path with no line end gives arguments without one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ftp/ftp_reply.h"
#include "ftp/ftp_session.h"

namespace {

void check_component(const std::string& component, bool safe) {
    std::string sent = FTPwalkComponent(component);
    if (sent.size() > kFTPcomponentMax + 2) abort();
    if (sent.find('/') != std::string::npos) abort();
    if (safe && !FTPsafeArgument(sent)) abort();
    bool quoted = sent.size() >= 2 && sent.front() == '"' && sent.back() == '"' &&
                  component.find(' ') != std::string::npos;
    for (char c : sent)
        if (!quoted && ((static_cast<unsigned char>(c) & 0x80) || c == ' ')) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = "/" + std::string(reinterpret_cast<const char*>(data), size);
    bool safe = FTPsafeArgument(path);
    FtpWalk walk = FTPsplitWalk(path);
    std::string joined;
    for (const std::string& d : walk.dirs) {
        if (d.find('/') != std::string::npos) abort();
        check_component(d, safe);
        joined += "/" + d;
    }
    check_component(walk.last, safe);
    if (joined + "/" + walk.last != path) abort();
    std::string whole = path;
    std::string sent = FTPwholePath(whole);
    for (char c : whole)
        if (static_cast<unsigned char>(c) & 0x80) abort();
    if (safe && !FTPsafeArgument(sent)) abort();
    return 0;
}
