#include "server/connection_limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "config/server_config.h"
#include "io/menud_exit.h"
#include "server/listener_log.h"

namespace {

// The plain form of the error reply: the listener has not read the request and cannot tell
// a Gopher+ client.
constexpr char kTooBusyReply[] =
    "0System is too busy right now. Please try again later.\t\terror.host\t1\r\n.\r\n";
constexpr int kRefusalNoteSeconds = 60;  // refusals are logged at most once a minute
constexpr int kDrainMax = 4096;          // what the client sent already is read before close

struct Slot {
    pid_t pid = 0;  // 0: free
    ClientAddress who;
};

// The slots of the children noted. The table is the listener's alone: its pages are kept out
// of every fork (MADV_DONTFORK), so fork copies none of it, no child can read or change it,
// and noting a child just forked writes no page that the child still shares copy-on-write (a
// heap page would be copied at every connection). Grows only while SIGCHLD is held, so the
// reaper never sees it move.
class SlotTable {
  public:
    Slot* begin() const { return slots_; }
    Slot* end() const { return slots_ + size_; }
    void push_back(const Slot& slot) {
        if (size_ == capacity_) grow();
        slots_[size_++] = slot;
    }

  private:
    void grow() {
        size_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
        size_t bytes = capacity * sizeof(Slot);
        void* more =
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (more == MAP_FAILED || madvise(more, bytes, MADV_DONTFORK) != 0) menud_out_of_memory();
        Slot* moved = static_cast<Slot*>(more);
        std::copy(begin(), end(), moved);
        if (slots_ != nullptr) munmap(slots_, capacity_ * sizeof(Slot));
        slots_ = moved;
        capacity_ = capacity;
    }
    static constexpr size_t kFirstCapacity = 4096 / sizeof(Slot);  // a page
    Slot* slots_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

SlotTable slots;
bool counting = false;
bool refusal_noted = false;
struct timespec refusal_noted_at;

std::string address_text(const ClientAddress& who) {
    char text[INET6_ADDRSTRLEN] = "unknown";
    if (who.family == AF_INET || who.family == AF_INET6)
        inet_ntop(who.family, who.bytes, text, sizeof text);
    return text;
}

int limit(int ServerConfig::*field) {
    return Config ? (*Config).*field : 0;
}

bool refusal_note_due() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (refusal_noted && now.tv_sec - refusal_noted_at.tv_sec < kRefusalNoteSeconds) return false;
    refusal_noted = true;
    refusal_noted_at = now;
    return true;
}

void note_refusal(Admission why, const ClientAddress& who) {
    if (!refusal_note_due()) return;
    bool all = why == Admission::kTooMany;
    listener_log(
        "Too busy: refused a connection from %s: %d connections %s are served (%s); "
        "refusals of the next minute are not logged",
        address_text(who).c_str(),
        limit(all ? &ServerConfig::max_connections : &ServerConfig::max_per_client),
        all ? "in all" : "of that client", all ? "MaxConnections" : "MaxPerClient");
}

}  // namespace

bool ClientAddress::operator==(const ClientAddress& other) const {
    return family == other.family && std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

ClientAddress client_address(const struct sockaddr_storage& addr) {
    ClientAddress who;
    if (addr.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const struct sockaddr_in&>(addr);
        who.family = AF_INET;
        std::memcpy(who.bytes, &in.sin_addr, sizeof in.sin_addr);
    } else if (addr.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const struct sockaddr_in6&>(addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
            who.family = AF_INET;
            std::memcpy(who.bytes, in6.sin6_addr.s6_addr + 12, 4);
        } else {
            who.family = AF_INET6;
            std::memcpy(who.bytes, &in6.sin6_addr, sizeof in6.sin6_addr);
        }
    } else {
        who.family = addr.ss_family;
    }
    return who;
}

bool connection_limits_on() {
    return limit(&ServerConfig::max_connections) > 0 || limit(&ServerConfig::max_per_client) > 0;
}

void connection_counting(bool reaped) {
    counting = reaped;
}

Admission connection_admission(const ClientAddress& who, bool per_client) {
    if (!counting) return Admission::kServe;
    int all = 0;
    int theirs = 0;
    for (const Slot& s : slots) {
        if (s.pid == 0) continue;
        all++;
        if (s.who == who) theirs++;
    }
    int max_all = limit(&ServerConfig::max_connections);
    int max_theirs = limit(&ServerConfig::max_per_client);
    if (max_all > 0 && all >= max_all) return Admission::kTooMany;
    if (per_client && max_theirs > 0 && theirs >= max_theirs) return Admission::kTooManyForClient;
    return Admission::kServe;
}

void connection_started(pid_t pid, const ClientAddress& who) {
    if (pid <= 0 || !counting || !connection_limits_on()) return;
    for (Slot& s : slots) {
        if (s.pid != 0) continue;
        s.who = who;
        s.pid = pid;
        return;
    }
    slots.push_back({pid, who});
}

void connection_ended(pid_t pid) {
    for (Slot& s : slots) {
        if (s.pid == pid) {
            s.pid = 0;
            return;
        }
    }
}

int connections_served() {
    int n = 0;
    for (const Slot& s : slots)
        if (s.pid != 0) n++;
    return n;
}

void refuse_connection(int fd, Admission why, const ClientAddress& who) {
    // A fresh connection's send buffer takes the reply at once; a client never holds the
    // listener up.
    send(fd, kTooBusyReply, sizeof kTooBusyReply - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    // Closing with unread bytes would reset the connection, and the client could lose the
    // reply: what it has sent so far is read first.
    char drain[512];
    for (int read_so_far = 0; read_so_far < kDrainMax;) {
        ssize_t n = recv(fd, drain, sizeof drain, MSG_DONTWAIT);
        if (n <= 0) break;
        read_so_far += static_cast<int>(n);
    }
    shutdown(fd, SHUT_WR);
    close(fd);
    note_refusal(why, who);
}
