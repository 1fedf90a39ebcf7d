// FileStream: buffered reading and unbuffered writing over a socket, a file of the data tree
// (read through a memory mapping) or the pipe to a child program. Streams come from the pool
// (io/stream_pool.h); those over child programs from io/process_stream.h.
#pragma once

#include <sys/types.h>

#include <memory>

#include "io/byte_source.h"
#include "io/counted_string.h"

constexpr int kFIObufSize = 4096;  // read buffer of a stream

// A read-only shared mapping of a whole file, unmapped on destruction.
class FileMapping {
  public:
    FileMapping() = default;
    ~FileMapping() { reset(); }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    // Maps `size` bytes of fd; false when the mapping fails.
    [[nodiscard]] bool map(int fd, size_t size);
    void reset();
    const char* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

class FileStream : public ByteSource {
  public:
    FileStream() = default;
    ~FileStream() override = default;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Back to the state of a new stream (buffer memory is kept, a mapping is released).
    void init();
    // Reads n bytes: n unless the input ends first, 0 at the end, negative on a read error.
    [[nodiscard]] int readbuf(char* dst, int n) override;

    int pos = -1;                 // read position in buf; -1: refill before the next byte
    int len = -1;                 // valid bytes in buf, or the size of the mapped file
    std::unique_ptr<char[]> buf;  // the read buffer, allocated on first read
    FileMapping map;              // the mapping of a file stream
    int is_socket = -1;           // 1 network stream, 0 file or process stream, -1 unset
    CountedString filename;       // set only for a stream opened on a file: selects mapped reading
    int fd = -1;
    pid_t pid = -1;             // child program of a process stream
    bool owns_fd = false;       // released without FIOclose, the stream closes fd (and stops pid)
    bool reads_output = false;  // fd reads the program's output (and does not block)

  private:
    int fill();
    int readmapped(char* dst, int n);
};

// Returns a stream to the pool (io/stream_pool.cpp) instead of deleting it.
struct FIOdeleter {
    void operator()(FileStream* s) const;
};
using FileStreamPtr = std::unique_ptr<FileStream, FIOdeleter>;

// A stream over the file at path (nullptr when the path is nullptr, or the file cannot be
// opened or its status read). The descriptor is close-on-exec.
[[nodiscard]] FileStreamPtr FIOopenUFS(const char* path, int flags, mode_t mode);
// A stream over an open descriptor (which the stream does not own until FIOclose).
[[nodiscard]] FileStreamPtr FIOopenfd(int fd, int is_socket);

// Closes the stream: 0 for none; the result of close for file and socket streams; the
// program's result for process streams. A program whose output the stream read gets
// kProgramEndGraceMs to end after its pipe is closed; others are waited for as FIOwaitpid.
// Either way what is left of its group is stopped (SIGTERM, then SIGKILL).
[[nodiscard]] int FIOclose(FileStreamPtr s);
