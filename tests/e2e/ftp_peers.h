// Real FTP servers for the gateway's tests: vsftpd, and pyftpdlib peers that imitate other
// systems or misbehave (ftp_peer.py), each on port 21 of its own loopback address, started
// as root by the test and stopped (with everything it started) when the test ends.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace e2e {

// Where the peers listen; the gateway always dials port 21.
constexpr const char* kVsftpdAddress = "127.0.0.2";

class FtpPeer {
  public:
    FtpPeer() = default;
    ~FtpPeer();
    FtpPeer(const FtpPeer&) = delete;
    FtpPeer& operator=(const FtpPeer&) = delete;

    // vsftpd serving root to anonymous users. False (see why()) when it did not start.
    bool start_vsftpd(const std::string& address, const std::string& root);
    // ftp_peer.py as KIND. False (see why()) when it did not start.
    bool start_python(const std::string& kind, const std::string& address, const std::string& root);
    void stop();

    // The command lines the peer received so far (vsftpd: from its protocol log).
    std::string commands() const;
    const std::string& why() const { return why_; }

  private:
    bool start(const std::vector<std::string>& argv, const std::string& address);

    TempDir dir_;
    std::string address_;
    std::string log_;
    std::string why_;
    bool vsftpd_ = false;
    int lock_ = -1;
    pid_t pid_ = -1;
};

// Why port 21 of the loopback addresses is not the tests' to use, or "" when it is: in a
// network namespace of the test's own (which this enters where it can) it always is;
// elsewhere only while nothing (a system FTP server, say) listens on port 21 of every address.
std::string ftp_port_taken();

// A directory that vsftpd accepts as an anonymous root (owned by root, not writable by
// others), with everything below it readable by all.
void make_world_readable(const std::string& root);

}  // namespace e2e
