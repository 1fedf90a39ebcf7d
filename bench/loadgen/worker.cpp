/*
 * Drives one thread's connections through a non-blocking epoll loop. Each slot claims a request
 * from the shared plan, connects, sends, reads until the server closes, has its outcome recorded
 * by finish(), and is then started again in place. The loop ends when the plan gives out no more
 * requests and the count of open connections falls to zero. Threads share the LoadPlan, of which
 * they change only the atomic budget; statistics go to objects the caller passes in for this
 * worker.
 */
#include "worker.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

// fetch_sub returns the value before the subtraction: a budget of 1 yields 1 and succeeds, the
// next call yields 0 and fails, leaving -1. Failed claims can thus push the budget below zero, so
// a reader must clamp it. The deadline is tested first so that a late call spends nothing. Relaxed
// order is enough because the counter guards no other data.
bool LoadPlan::claim() {
    if (Clock::now() >= deadline) return false;
    return budget.fetch_sub(1, std::memory_order_relaxed) > 0;
}

namespace {

constexpr int kReadBuffer = 256 * 1024;
constexpr int kPollMs = 20;  // how often request timeouts are checked

// Sole owner of a descriptor; a copy would lead to closing the same number twice.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

enum class Phase { kIdle, kConnecting, kSending, kReading };

// One slot, reused for request after request. open_connection() resets the per-request fields, so
// nothing carries over from the previous reply.
struct Conn {
    Fd fd;
    Phase phase = Phase::kIdle;
    Clock::time_point start;
    size_t sent = 0;
    long long bytes = 0;
    char tail[3] = {0, 0, 0};  // the last three bytes received
};

enum class Outcome { kOk, kConnect, kIo, kTimeout, kShort, kLong };

class Worker {
  public:
    Worker(LoadPlan& plan, int connections, ThreadStats& stats, Clock::time_point& last_done)
        : plan_(plan),
          opts_(plan.opts),
          conns_(static_cast<size_t>(connections)),
          stats_(stats),
          last_done_(last_done),
          epoll_(epoll_create1(EPOLL_CLOEXEC)),
          buf_(kReadBuffer) {}

    void run();

  private:
    void start(size_t i);
    bool open_connection(Conn& c, size_t i);
    void on_event(size_t i, uint32_t events);
    void send_request(Conn& c, size_t i);
    void read_reply(Conn& c, size_t i);
    void finish(Conn& c, Outcome o);
    Outcome judge(const Conn& c) const;
    void expire_slow(Clock::time_point now);
    void watch(Conn& c, size_t i, uint32_t events, int op);

    LoadPlan& plan_;
    const LoadOptions& opts_;
    std::vector<Conn> conns_;
    ThreadStats& stats_;
    Clock::time_point& last_done_;
    Fd epoll_;
    // One buffer serves all connections, since its content is used up before the next read; only
    // Conn::tail outlives a read.
    std::vector<char> buf_;
    // Slots that are not idle: open_connection() adds one on success and finish() takes it off,
    // which is what lets run() end.
    int active_ = 0;
};

void Worker::watch(Conn& c, size_t i, uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = i;
    epoll_ctl(epoll_.get(), op, c.fd.get(), &ev);
}

bool Worker::open_connection(Conn& c, size_t i) {
    c.fd.reset(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    c.start = Clock::now();
    c.sent = 0;
    c.bytes = 0;
    std::memset(c.tail, 0, sizeof c.tail);
    if (c.fd.get() < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(opts_.port));
    addr.sin_addr = opts_.host;
    int rc = connect(c.fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // EINPROGRESS is the normal answer on a non-blocking socket. An immediate success takes the
    // same path, as EPOLLOUT then reports the socket writable.
    if (rc != 0 && errno != EINPROGRESS) return false;
    c.phase = Phase::kConnecting;
    watch(c, i, EPOLLOUT, EPOLL_CTL_ADD);
    active_++;
    return true;
}

// Starts the connection's next request, if the plan has one; a failed connect counts and the
// next request is tried (each try spends budget, so this ends).
void Worker::start(size_t i) {
    Conn& c = conns_[i];
    while (plan_.claim()) {
        if (open_connection(c, i)) return;
        c.fd.reset();
        stats_.errors.connect++;
    }
    c.phase = Phase::kIdle;
}

void Worker::send_request(Conn& c, size_t i) {
    const std::string& req = opts_.request;
    while (c.sent < req.size()) {
        ssize_t n = send(c.fd.get(), req.data() + c.sent, req.size() - c.sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // The socket is still watched for EPOLLOUT, so a later event resumes at c.sent.
        if (n < 0 && errno == EAGAIN) return;
        // finish() may already have put a new request into c, so nothing may touch c after it;
        // hence the returns here and in the other handlers.
        if (n <= 0) return finish(c, Outcome::kIo);
        c.sent += static_cast<size_t>(n);
    }
    c.phase = Phase::kReading;
    // Watching for EPOLLOUT any longer would wake the level-triggered loop again and again while
    // the socket is writable.
    watch(c, i, EPOLLIN, EPOLL_CTL_MOD);
}

void Worker::read_reply(Conn& c, size_t) {
    for (;;) {
        ssize_t n = read(c.fd.get(), buf_.data(), buf_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n < 0) return finish(c, Outcome::kIo);
        if (n == 0) return finish(c, judge(c));
        c.bytes += n;
        stats_.bytes += n;
        // Keep the last three bytes of the reply for the end-mark check.
        char joined[3 + 3];
        // The mark may be split between reads. With a tail of "x.\r" and one new byte "\n", keep
        // is 3 and take is 1, so the copy starts at index 1 and the tail becomes ".\r\n".
        size_t keep = 0;
        for (char ch : c.tail) joined[keep++] = ch;
        size_t take = n < 3 ? static_cast<size_t>(n) : 3;
        std::memcpy(joined + keep, buf_.data() + n - static_cast<ssize_t>(take), take);
        std::memcpy(c.tail, joined + keep + take - 3, 3);
    }
}

Outcome Worker::judge(const Conn& c) const {
    if (opts_.expect_bytes >= 0 && c.bytes > opts_.expect_bytes) return Outcome::kLong;
    if (opts_.expect_bytes >= 0 && c.bytes < opts_.expect_bytes) return Outcome::kShort;
    // The length test comes first because a tail of fewer than three bytes still holds its initial
    // zeros.
    if (opts_.expect_end && (c.bytes < 3 || std::memcmp(c.tail, ".\r\n", 3) != 0))
        return Outcome::kShort;
    return Outcome::kOk;
}

void Worker::on_event(size_t i, uint32_t events) {
    Conn& c = conns_[i];
    if (c.phase == Phase::kConnecting) {
        int err = 0;
        socklen_t len = sizeof err;
        // A non-blocking connect reports its result through SO_ERROR; on success the request goes
        // out within this same event.
        getsockopt(c.fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0 || (events & EPOLLERR) != 0) return finish(c, Outcome::kConnect);
        c.phase = Phase::kSending;
    }
    if (c.phase == Phase::kSending) return send_request(c, i);
    if (c.phase == Phase::kReading) read_reply(c, i);
}

void Worker::finish(Conn& c, Outcome o) {
    Clock::time_point now = Clock::now();
    switch (o) {
        case Outcome::kOk: {
            auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - c.start);
            stats_.latency_us.push_back(static_cast<uint32_t>(us.count()));
            break;
        }
        case Outcome::kConnect:
            stats_.errors.connect++;
            break;
        case Outcome::kIo:
            stats_.errors.io++;
            break;
        case Outcome::kTimeout:
            stats_.errors.timeout++;
            break;
        case Outcome::kShort:
            stats_.errors.short_reply++;
            break;
        case Outcome::kLong:
            stats_.errors.long_reply++;
            break;
    }
    if (o == Outcome::kTimeout || o == Outcome::kIo) {
        // Abort rather than linger: a given-up connection must not hold a port in TIME_WAIT.
        linger lg{1, 0};
        setsockopt(c.fd.get(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    }
    // The close must follow the linger setting to be an abort. It also takes the socket out of the
    // epoll set, so no explicit removal is needed.
    c.fd.reset();
    c.phase = Phase::kIdle;
    active_--;
    last_done_ = now;
    // The slot index comes from c's position in conns_, so c must be an element of it. start()
    // never calls finish(), so repeated connect failures loop there instead of recursing.
    start(static_cast<size_t>(&c - conns_.data()));
}

void Worker::expire_slow(Clock::time_point now) {
    auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opts_.timeout));
    for (Conn& c : conns_)
        if (c.phase != Phase::kIdle && now - c.start > limit) finish(c, Outcome::kTimeout);
}

void Worker::run() {
    if (epoll_.get() < 0) return;
    for (size_t i = 0; i < conns_.size(); i++) start(i);
    std::vector<epoll_event> events(conns_.size() + 1);
    Clock::time_point last_check = Clock::now();
    while (active_ > 0) {
        // The wait is bounded so that timeouts are noticed even when no socket stirs. An
        // interrupted wait gives -1, and the loop below then handles nothing.
        int n = epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), kPollMs);
        if (n < 0 && errno != EINTR) break;
        for (int k = 0; k < n; k++) on_event(events[k].data.u64, events[k].events);
        Clock::time_point now = Clock::now();
        // Under steady traffic this limits the scan of all slots to one per interval. It runs
        // after the batch of events, so none of them can reach a connection that expire_slow() has
        // just replaced.
        if (now - last_check >= std::chrono::milliseconds(kPollMs)) {
            expire_slow(now);
            last_check = now;
        }
    }
}

}  // namespace

void run_worker(LoadPlan& plan, int connections, ThreadStats& stats, Clock::time_point& last_done) {
    Worker w(plan, connections, stats, last_done);
    w.run();
}
