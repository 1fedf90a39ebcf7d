#include "server/listed_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/unique_fd.h"
#include "object/gopher_menu.h"
#include "publish/directory_scan.h"
#include "server/view_choice.h"

namespace {

// Takes the error replies of a scan made only to look an item up, and drops them: a menu
// that cannot be built means no view, and the dispatch then answers what was really asked
// (the client would otherwise get an error about the directory above, and the rest of the
// request would write to a closed descriptor). An error reply closes the descriptor it was
// given; the pipe's read end stays open, so its writes never fail.
class ReplySink {
  public:
    ReplySink() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        read_end_.reset(ends[0]);
        fd_ = ends[1];
        if (fstat(fd_, &pipe_) != 0) pipe_ = {};
    }
    ~ReplySink() {
        // Still open unless an error reply closed it: close it when the number still names
        // this pipe.
        struct stat now;
        if (fd_ >= 0 && fstat(fd_, &now) == 0 && now.st_dev == pipe_.st_dev &&
            now.st_ino == pipe_.st_ino)
            close(fd_);
    }
    ReplySink(const ReplySink&) = delete;
    ReplySink& operator=(const ReplySink&) = delete;
    int fd() const { return fd_; }

  private:
    UniqueFd read_end_;
    int fd_ = -1;
    struct stat pipe_ {};
};

}  // namespace

std::optional<std::string> view_of_listed_item(const RequestCmd& cmd, int /*sock*/) {
    ReplySink sink;
    if (sink.fd() < 0) return std::nullopt;
    std::unique_ptr<GopherMenu> menu = GDfromSelstr(cmd, sink.fd());
    if (menu == nullptr) return std::nullopt;
    int i = GDSearch(menu.get(), cmd.selector());
    if (i < 0) return std::nullopt;
    return view_of_item((*menu)[i]);
}
