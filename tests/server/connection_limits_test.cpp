// The listener's count of children by client: admissions against MaxConnections and
// MaxPerClient, for more children than the table first holds.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>

#include "config/server_config.h"
#include "server/connection_limits.h"
#include "server_globals_guard.h"

namespace {

ClientAddress client(int n) {
    struct sockaddr_storage addr = {};
    auto& in = reinterpret_cast<struct sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(0x7f000000u + static_cast<uint32_t>(n));
    return client_address(addr);
}

class ConnectionCount : public ::testing::Test {
  protected:
    ConnectionCount() { connection_counting(true); }
    ~ConnectionCount() override {
        for (pid_t pid = 1; pid <= kChildren; pid++) connection_ended(pid);
        connection_counting(false);
    }
    static constexpr int kChildren = 1000;  // more than a page of the table holds
    ServerGlobalsGuard globals;
};

TEST_F(ConnectionCount, EveryNotedChildCountsUntilItEndsWhateverTheirNumber) {
    Config->max_connections = kChildren;
    Config->max_per_client = 3;
    // Children 1 to 997 for clients of their own, 998 to 1000 for client 0.
    for (pid_t pid = 1; pid <= kChildren; pid++) {
        ClientAddress who = client(pid > kChildren - 3 ? 0 : pid);
        ASSERT_EQ(connection_admission(who), Admission::kServe) << pid;
        connection_started(pid, who);
    }
    EXPECT_EQ(connections_served(), kChildren);
    EXPECT_EQ(connection_admission(client(5000)), Admission::kTooMany);
    connection_ended(17);
    EXPECT_EQ(connections_served(), kChildren - 1);
    EXPECT_EQ(connection_admission(client(0)), Admission::kTooManyForClient);
    EXPECT_EQ(connection_admission(client(0), false), Admission::kServe) << "a balancer";
    EXPECT_EQ(connection_admission(client(17)), Admission::kServe);
    connection_ended(kChildren);
    EXPECT_EQ(connection_admission(client(0)), Admission::kServe);
    // A freed place is taken by the next child.
    connection_started(5001, client(5000));
    EXPECT_EQ(connections_served(), kChildren - 1);
    connection_ended(5001);
}

}  // namespace
