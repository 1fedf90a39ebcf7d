// FileStream: buffered reading and unbuffered writing over a socket, a file of the data tree
// (read through a memory mapping) or the pipe to a child program; and the starting and
// waiting of child programs, always through fork and exec with an argument vector.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "io/counted_string.h"

constexpr int kFIObufSize = 4096;  // read buffer of a stream
constexpr int kFIOpoolMax = 256;   // released streams kept for reuse
constexpr int kFIOwordMax = 255;   // characters in one word of a command line
constexpr int kFIOargsMax = 127;   // words in one command line

// A read-only shared mapping of a whole file, unmapped on destruction.
class FileMapping {
  public:
    FileMapping() = default;
    ~FileMapping() { reset(); }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    // Maps `size` bytes of fd; false when the mapping fails.
    bool map(int fd, size_t size);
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
    int readbuf(char* dst, int n) override;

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

// Returns a stream to the pool instead of deleting it.
struct FIOdeleter {
    void operator()(FileStream* s) const;
};
using FileStreamPtr = std::unique_ptr<FileStream, FIOdeleter>;

// A stream in its initial state, from the pool when possible.
FileStreamPtr FIOnew();
// Puts a stream back in the pool (or frees it when the pool is full). A stream that owns its
// descriptor and was not closed has the descriptor closed and its child reaped first.
void FIOdestroy(FileStream* s);
// Released streams currently kept for reuse.
int FIOpoolSize();

// A stream over the file at path (nullptr when the path is nullptr, or the file cannot be
// opened or its status read). The descriptor is close-on-exec.
FileStreamPtr FIOopenUFS(const char* path, int flags, mode_t mode);
// A stream over an open descriptor (which the stream does not own until FIOclose).
FileStreamPtr FIOopenfd(int fd, int is_socket);

// Starts `program` with argv (argv[0] included) through fork and exec, never a shell. A path
// beginning with "/" runs as it stands; other names are searched in PATH. mode starting with
// "r": the stream reads the program's standard output; another non-empty mode: the stream
// writes to its standard input; nullptr or "": no pipe, fd is -1. When stdin_fd >= 0 and the
// stream does not write to the program, stdin_fd becomes the program's standard input.
// The program runs in a process group of its own (io/child_programs.h): reads of its output
// and waits for its end watch the client, the listener and the request's deadline; a read
// that one of them ends fails with -1 (errno ETIMEDOUT, ECONNRESET or ESHUTDOWN).
FileStreamPtr FIOopenProcess(const char* program, const std::vector<std::string>& argv,
                             const char* mode, int stdin_fd = -1);
// FIOopenProcess of a command line split by FIOgetargv (a leading "|" is skipped).
FileStreamPtr FIOopenCmdline(const char* cmdline, const char* mode, int stdin_fd = -1);
// Runs the program without pipes and waits for it; the result as FIOwaitpid.
int FIOexecv(const char* program, const std::vector<std::string>& argv, int stdin_fd = -1);
// Splits and runs a command line; -1 for nullptr, "" or a line beyond the limits.
int FIOsystem(const char* cmdline, int stdin_fd = -1);

// Closes the stream: 0 for none; the result of close for file and socket streams; the
// program's result for process streams. A program whose output the stream read gets
// kProgramEndGraceMs to end after its pipe is closed; others are waited for as FIOwaitpid.
// Either way what is left of its group is stopped (SIGTERM, then SIGKILL).
int FIOclose(FileStreamPtr s);
// Waits for the stream's program: its exit code, its signal number, 0 if stopped, each in
// the low four bits; -1 when no status can be collected. The wait watches the client, the
// listener and the request's deadline; when one of them ends it, the group is stopped.
int FIOwaitpid(FileStream& s);

int FIOreadbuf(FileStream& s, char* dst, int n);
int FIOreadline(FileStream& s, char* buf, int max);
int FIOreadtoken(FileStream& s, char* buf, int max, char zapchar);
int FIOreadlinezap(FileStream& s, char* buf, int max);
int FIOwriten(FileStream& s, const void* data, int n);
int FIOwritestring(FileStream& s, const char* text);

// The words of a command line, split with shell-like quoting but no expansion. std::nullopt
// for nullptr, and for a line with a word over kFIOwordMax characters or more than
// kFIOargsMax words (the line is refused rather than run with its arguments cut).
std::optional<std::vector<std::string>> FIOgetargv(const char* cmdline);
