// Converted copies of stored text documents. A text document goes out converted: CR LF line
// ends, a lone "." doubled, a final "." line. The copy holds exactly those bytes, beside the
// document as kTextCopyPrefix followed by its name, so that the next request for the whole
// document is one sendfile instead of a conversion.
//
// A copy begins with a line that names the document it was made from (inode, size,
// modification and change times, each to the nanosecond) and the length of what follows.
// It is sent only while the open document still has exactly that identity and the copy is
// the server's own (its user's, readable by it alone); otherwise, and whenever there is no
// copy, the document is converted as ever, so a copy never changes a reply. A copy is made
// only of a document unchanged for text_copy_policy.settle_seconds: a change within the
// resolution of the file times, or a write through a shared mapping whose times the system
// sets late, then cannot leave a copy that looks current.
#pragma once

#include <sys/stat.h>

#include <string>

#include "io/unique_fd.h"

struct TextCopyPolicy {
    long long min_size = 64 * 1024;  // smaller documents cost little to convert
    int settle_seconds = 60;         // a document changed more recently gets no copy
};
extern TextCopyPolicy text_copy_policy;  // tests make copies of fresh, small files

enum class TextCopySend {
    kNone,    // no current copy: nothing was sent
    kSent,    // the copy went out whole
    kBroken,  // the copy broke off (the client went away)
};

// Sends the current copy of the document at path (from the data root), whose status as it
// was opened is doc.
TextCopySend send_text_copy(int sock, const char* path, const struct stat& doc);

// A copy being written while its document is converted for a client. Nothing is kept unless
// finish() finds the document unchanged; a copy that cannot be written is dropped quietly.
class TextCopyWriter {
  public:
    TextCopyWriter() = default;
    TextCopyWriter(const TextCopyWriter&) = delete;
    TextCopyWriter& operator=(const TextCopyWriter&) = delete;
    ~TextCopyWriter() { abandon(); }

    // Starts a copy of the document at path, open as doc_fd, when it is large enough and
    // has settled, and its directory takes a new file.
    void start(const char* path, int doc_fd);
    // The next bytes of the reply.
    void add(const char* data, size_t n);
    // Puts the copy in place when the document kept its identity since start().
    void finish();
    // Removes what was written.
    void abandon();

  private:
    UniqueFd dir_;
    UniqueFd fd_;
    std::string temp_;
    std::string name_;
    struct stat doc_ {};
    int doc_fd_ = -1;
    long long body_ = 0;
};
