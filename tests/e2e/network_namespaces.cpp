/*
 * Builds a small test network by running the ip program: named namespaces, guarded as a set by one
 * lock file and joined through a bridge in the first. The constructor sweeps away sets whose lock
 * is free, then builds its own; a failed build is undone by the same removal that the destructor
 * uses. A thread then enters a namespace through its descriptor and goes back when the scope ends.
 */
#include "network_namespaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "e2e_fixture.h"

namespace e2e {

namespace {

constexpr const char* kNamePrefix = "menud-e2e-";
constexpr const char* kNamespaceDir = "/run/netns/";
// Each set of namespaces has a lock file here, locked while its test process lives.
constexpr const char* kLockDir = "/run/menud-e2e-netns/";

// A lock on the set's lock file (created when missing): the descriptor, or -1 when another
// process holds it.
int lock_set(const std::string& base) {
    mkdir(kLockDir, 0700);
    int fd = open((kLockDir + base).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The kernel drops a flock when its holder dies, so a crashed test frees its set; LOCK_NB
    // reports a living holder at once instead of waiting for it.
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The set a namespace belongs to: its name without the last "-" part.
std::string set_of(const std::string& name) {
    // Both "menud-e2e-812-0-balancer" and "menud-e2e-812-0-s1" give "menud-e2e-812-0".
    return name.substr(0, name.rfind('-'));
}

// Deletes the namespaces of test processes that ended before they could, and their lock files.
void remove_orphaned_namespaces() {
    DIR* d = opendir(kNamespaceDir);
    if (d == nullptr) return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.rfind(kNamePrefix, 0) == 0) names.push_back(name);
    }
    closedir(d);
    for (const std::string& name : names) {
        // Namespaces of one set are handled one by one: the unlink below removes the lock file,
        // and the next name of the set creates it again.
        int lock = lock_set(set_of(name));
        if (lock < 0) continue;  // its test still runs
        run_program({"ip", "netns", "delete", name});
        unlink((kLockDir + set_of(name)).c_str());
        close(lock);
    }
}

}  // namespace

std::string NamespaceNetwork::server_address(int i) {
    return "10.18.0." + std::to_string(i + 2);
}

NamespaceNetwork::NamespaceNetwork(int servers) {
    if (!running_as_root() || !have_program("ip")) {
        why_ = "making network namespaces needs root and ip (iproute2)";
        return;
    }
    remove_orphaned_namespaces();
    ok_ = make(servers);
    if (!ok_) remove();
}

NamespaceNetwork::~NamespaceNetwork() {
    remove();
}

// Safe to run twice, as happens when the destructor follows a failed build: everything is emptied
// or reset. The descriptors go first because an open one keeps a namespace alive after its name is
// deleted, and the lock goes last so that no other process sweeps a set still being removed.
void NamespaceNetwork::remove() {
    for (int fd : fds_) close(fd);
    fds_.clear();
    for (const std::string& name : names_) run_program({"ip", "netns", "delete", name});
    names_.clear();
    if (lock_ >= 0) {
        unlink((kLockDir + base_).c_str());
        close(lock_);
    }
    lock_ = -1;
}

bool NamespaceNetwork::ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    ProgramResult r = run_program(argv, {}, "", 30000);
    if (r.exit_code() == 0) return true;
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    why_ = line + ": " + r.err;
    return false;
}

bool NamespaceNetwork::make(int servers) {
    static std::atomic<int> made{0};
    base_ = kNamePrefix + std::to_string(getpid()) + "-" + std::to_string(made++);
    // Locked before the first namespace exists; otherwise another test process could take the new
    // names for orphans and delete them.
    lock_ = lock_set(base_);
    if (lock_ < 0) {
        why_ = std::string("cannot lock a file in ") + kLockDir;
        return false;
    }
    for (int i = 0; i <= servers; i++) {
        std::string name = base_ + (i == 0 ? "-balancer" : "-s" + std::to_string(i));
        if (!ip({"netns", "add", name})) return false;
        // Recorded as soon as it exists, so that remove() deletes it if a later step fails.
        names_.push_back(name);
        int fd = open((kNamespaceDir + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            why_ = "cannot open the namespace " + name;
            return false;
        }
        fds_.push_back(fd);
        if (!ip({"-n", name, "link", "set", "lo", "up"})) return false;
    }
    const std::string& balancer = names_[0];
    if (!ip({"-n", balancer, "link", "add", "br0", "type", "bridge"}) ||
        !ip({"-n", balancer, "addr", "add", balancer_address() + "/24", "dev", "br0"}) ||
        !ip({"-n", balancer, "link", "set", "br0", "up"}))
        return false;
    for (int i = 0; i < servers; i++) {
        // Server 0 has the namespace ending in "-s1", the bridge port s1 and the address
        // 10.18.0.2.
        const std::string& own = names_[i + 1];
        std::string port = "s" + std::to_string(i + 1);
        if (!ip({"-n", balancer, "link", "add", port, "type", "veth", "peer", "name", "eth0",
                 "netns", own}) ||
            !ip({"-n", balancer, "link", "set", port, "master", "br0", "up"}) ||
            !ip({"-n", own, "addr", "add", server_address(i) + "/24", "dev", "eth0"}) ||
            !ip({"-n", own, "link", "set", "eth0", "up"}))
            return false;
    }
    return true;
}

InNetworkNamespace::InNetworkNamespace(int ns) {
    if (ns < 0) return;
    // setns moves just the calling thread, so the way home is read from thread-self; /proc/self
    // would give the main thread's namespace.
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    ok_ = home_ >= 0 && setns(ns, CLONE_NEWNET) == 0;
}

InNetworkNamespace::~InNetworkNamespace() {
    if (home_ < 0) return;
    if (setns(home_, CLONE_NEWNET) != 0) std::abort();  // the thread would stay away for good
    close(home_);
}

}  // namespace e2e
