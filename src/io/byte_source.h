// ByteSource: where a reader of outside input takes its bytes from. The network stream and
// file streams are byte sources; tests and fuzz targets feed parsers a BufferSource instead
// of a socket.
#pragma once

#include <string>
#include <string_view>

class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // Reads n bytes into dst: n unless the input ends first, 0 at the end of input, negative
    // on a read error.
    [[nodiscard]] virtual int readbuf(char* dst, int n) = 0;

    // Reads bytes up to and including a line feed, at most max - 1 of them, then a NUL.
    // Returns 0 when the input ended before any byte, -1 on a read error, else the number of
    // bytes stored when the line ended at the line feed, and one more than that when it ended
    // because max - 1 bytes were stored or the input ended.
    [[nodiscard]] int readline(char* buf, int max);
    // As readline, but the text ends at zapchar, which is replaced by the NUL.
    [[nodiscard]] int readtoken(char* buf, int max, char zapchar);
    // A line without its line feed and a carriage return before it; the count drops by one
    // for the carriage return removed.
    [[nodiscard]] int readlinezap(char* buf, int max);

  private:
    int read_until(char* buf, int max, char end, bool zap);
};

// A byte source over a fixed buffer (the bytes are copied).
class BufferSource : public ByteSource {
  public:
    explicit BufferSource(std::string_view bytes) : bytes_(bytes) {}
    [[nodiscard]] int readbuf(char* dst, int n) override;
    size_t remaining() const { return bytes_.size() - pos_; }

  private:
    std::string bytes_;
    size_t pos_ = 0;
};
