// Logins to system accounts (made by the test with useradd and chpasswd, so only as root) and
// the identity a request is then served as: the account's, under chroot as well as with -c,
// and never the super-user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

// Runs an account tool; other tests change the account files at the same time, and a tool
// that finds them locked fails at once, so it is run again while that is the reason.
bool account_tool(const std::vector<std::string>& argv, const std::string& input = "") {
    for (int attempt = 0; attempt < 100; attempt++) {
        ProgramResult r = run_program(argv, {}, input);
        if (r.exit_code() == 0) return true;
        if (r.err.find("lock") == std::string::npos) return false;
        sleep_ms(50);
    }
    return false;
}

// System accounts that exist while the object does; removed (userdel) however the test ends.
class Accounts {
  public:
    Accounts() = default;
    Accounts(const Accounts&) = delete;
    Accounts& operator=(const Accounts&) = delete;
    ~Accounts() {
        // -f: a serving process of the account may still be ending.
        for (const std::string& name : made_) {
            if (!account_tool({"userdel", "-f", name}))
                ADD_FAILURE() << "the test account " << name << " could not be removed";
        }
    }
    // A new account "mdt<pid><suffix>" with the password (chpasswd's default hash, or the
    // crypt method given); its name, or "" when it could not be made.
    std::string add(const std::string& suffix, const std::string& password,
                    const std::string& method = "") {
        std::string name = "mdt" + std::to_string(getpid()) + suffix;
        if (!account_tool({"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", name})) return "";
        made_.push_back(name);
        std::vector<std::string> argv = {"chpasswd"};
        if (!method.empty()) argv.insert(argv.end(), {"-c", method});
        if (!account_tool(argv, name + ":" + password + "\n")) return "";
        return name;
    }
    bool run(const std::vector<std::string>& argv) { return account_tool(argv); }

  private:
    std::vector<std::string> made_;
};

uid_t uid_of(const std::string& name) {
    ProgramResult r = run_program({"id", "-u", name});
    return static_cast<uid_t>(std::stoul(r.out));
}

class AccountLogin : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (!running_as_root()) GTEST_SKIP() << "system accounts are made only as root";
        if (!have_program("useradd") || !have_program("mkpasswd"))
            GTEST_SKIP() << "useradd and mkpasswd are needed";
        yes = accounts.add("y", "yes-pw");
        sha = accounts.add("s", "sha-pw", "SHA512");
        locked = accounts.add("l", "locked-pw");
        empty = accounts.add("e", "unused");
        ASSERT_FALSE(yes.empty() || sha.empty() || locked.empty() || empty.empty());
        ASSERT_TRUE(accounts.run({"usermod", "-L", locked}));
        ASSERT_TRUE(accounts.run({"usermod", "-p", "", empty}));
        ASSERT_NE(run_program({"getent", "shadow", sha}).out.find(":$6$"), std::string::npos);

        std::string mine = site.put("private/mine.txt", "only mine\n", 0400);
        ASSERT_EQ(::chown(mine.c_str(), uid_of(yes), static_cast<gid_t>(-1)), 0);
        site.put("private/rootonly.txt", "only root\n", 0600);
        site.put("private/all.txt", "for all\n", 0644);
        ProgramResult h = run_program({"mkpasswd", "-m", "yescrypt", "root-pw"});
        site.put("etc/passwd", "root:" + h.out.substr(0, h.out.find('\n')) + ":0:0::/:/bin/sh\n");
        site.put("tree/doc.txt", "tree doc\n");
        site.configure("ServerPW: accounts\nAuthItem: unix ^/private\nAuthItem: unixfile ^/tree\n");
        site.open_log_to_everyone();
        ASSERT_TRUE(server.start(site, {"-u", "nobody"}, GetParam())) << server.err();
    }
    std::string ask(const std::string& request) { return gopher_request(server.port(), request); }
    std::string ticket(const std::string& user, const std::string& password) {
        return ticket_in(ask(login_request("1/private", user, password)), user);
    }
    Accounts accounts;
    std::string yes, sha, locked, empty;
    Site site;
    Server server;
};

TEST_P(AccountLogin, ALoginIsServedAsItsAccount) {
    EXPECT_EQ(ask(login_request("0/private/mine.txt", yes, "yes-pw")), "+-1\r\nonly mine\r\n.\r\n");
    std::string t = ticket(yes, "yes-pw");
    ASSERT_EQ(t.size(), 64u);
    std::string prefix = "*" + yes + " " + t + " ";
    EXPECT_EQ(ask(prefix + "0/private/mine.txt\r\n"), "only mine\r\n.\r\n");
    // Not the super-user: a file only root may read stays closed.
    EXPECT_EQ(ask(prefix + "0/private/rootonly.txt\r\n").find("only root"), std::string::npos);
    EXPECT_EQ(ask(prefix + "0/private/all.txt\r\n"), "for all\r\n.\r\n");
}

TEST_P(AccountLogin, ASha512AccountLogsInAndLockedOrEmptyOnesDoNot) {
    EXPECT_EQ(ticket(sha, "sha-pw").size(), 64u);
    const std::string bad =
        "--1\r\n1 Test Admin <admin@localhost>\r\n0Your password is "
        "incorrect, try again\r\n.\r\n";
    EXPECT_EQ(ask(login_request("0/private/all.txt", sha, "yes-pw")), bad);
    EXPECT_EQ(ask(login_request("0/private/all.txt", locked, "locked-pw")), bad);
    EXPECT_EQ(ask(login_request("0/private/all.txt", empty, "")), bad);
}

TEST_P(AccountLogin, ALoginToUserIdZeroIsServedAsTheMinusUUser) {
    std::string reply = ask(login_request("1/tree", "root", "root-pw"));
    std::string t = ticket_in(reply, "root");
    ASSERT_EQ(t.size(), 64u) << reply;
    std::string prefix = "*root " + t + " ";
    EXPECT_EQ(ask(prefix + "0/private/all.txt\r\n"), "for all\r\n.\r\n");
    EXPECT_EQ(ask(prefix + "0/private/rootonly.txt\r\n").find("only root"), std::string::npos);
    EXPECT_EQ(ask(prefix + "0/private/mine.txt\r\n").find("only mine"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(ChrootOrNot, AccountLogin, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Chroot") : std::string("NoChroot");
                         });

}  // namespace
}  // namespace e2e
