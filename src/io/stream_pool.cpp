#include "io/stream_pool.h"

#include <unistd.h>

#include <vector>

#include "io/child_programs.h"

namespace {

// Set once the pool itself is gone at process exit; streams released after that (the
// network stream is a global) are simply freed.
bool pool_gone = false;

struct StreamPool {
    std::vector<std::unique_ptr<FileStream>> streams;
    ~StreamPool() { pool_gone = true; }
};

StreamPool& pool() {
    static StreamPool p;
    return p;
}

}  // namespace

void FIOdeleter::operator()(FileStream* s) const {
    FIOdestroy(s);
}

FileStreamPtr FIOnew() {
    auto& streams = pool().streams;
    if (streams.empty()) return FileStreamPtr(std::make_unique<FileStream>().release());
    FileStreamPtr s(streams.back().release());
    streams.pop_back();
    return s;
}

void FIOdestroy(FileStream* s) {
    if (s == nullptr) return;
    std::unique_ptr<FileStream> owned(s);
    if (owned->owns_fd && owned->fd >= 0) close(owned->fd);
    // A program whose stream was dropped unread is not waited for: it is stopped.
    if (owned->pid > 0) {
        int status;
        program_stop(owned->pid, &status);
    }
    owned->init();
    if (pool_gone) return;
    auto& streams = pool().streams;
    if (static_cast<int>(streams.size()) < kFIOpoolMax) streams.push_back(std::move(owned));
}

int FIOpoolSize() {
    return pool_gone ? 0 : static_cast<int>(pool().streams.size());
}
