// Network namespaces that a test makes for itself with `ip netns` (as root): a balancer's
// namespace joined by a bridge to the namespaces of its servers, each with an address of its
// own, and the calling thread moved into one of them while a scope lasts.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The balancer's namespace holds a bridge with the address 10.18.0.1/24; server i has its own
// namespace, linked to the bridge by a veth pair, with the address 10.18.0.(i + 2). Every
// namespace has its loopback up. Nothing outside links them to this host's own network, so
// their addresses never meet another test's. The namespaces, and with them every link, are
// deleted when the object goes, whether the test passed or failed; namespaces of a test
// process that died before it could delete them (its lock on their file went with it) go
// when the next one starts.
class NamespaceNetwork {
  public:
    explicit NamespaceNetwork(int servers);
    ~NamespaceNetwork();
    NamespaceNetwork(const NamespaceNetwork&) = delete;
    NamespaceNetwork& operator=(const NamespaceNetwork&) = delete;

    // False when this host does not let the test make them (not root, no ip, no network
    // namespaces, no bridge or veth links); nothing is then left behind, and why() says what
    // failed.
    bool ok() const { return ok_; }
    const std::string& why() const { return why_; }

    static std::string balancer_address() { return "10.18.0.1"; }
    static std::string server_address(int i);
    // Descriptors of the namespaces, for InNetworkNamespace.
    int balancer() const { return fds_.empty() ? -1 : fds_[0]; }
    int server(int i) const { return fds_.size() > static_cast<size_t>(i) + 1 ? fds_[i + 1] : -1; }

  private:
    bool make(int servers);
    bool ip(const std::vector<std::string>& args);
    void remove();
    std::string base_;                // the names' common part
    int lock_ = -1;                   // held while the namespaces exist
    std::vector<std::string> names_;  // the balancer's first
    std::vector<int> fds_;
    bool ok_ = false;
    std::string why_;
};

// While it lives, the calling thread is in the network namespace ns (a descriptor of it; -1
// leaves it where it is): the sockets it opens, the threads it starts and the processes it
// forks belong to that namespace.
class InNetworkNamespace {
  public:
    explicit InNetworkNamespace(int ns);
    ~InNetworkNamespace();
    InNetworkNamespace(const InNetworkNamespace&) = delete;
    InNetworkNamespace& operator=(const InNetworkNamespace&) = delete;
    bool ok() const { return ok_; }

  private:
    int home_ = -1;
    bool ok_ = true;
};

}  // namespace e2e
