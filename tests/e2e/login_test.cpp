// Logins and tickets through the real binary: the tree's password file with every kind of
// hash crypt(3) knows, script methods and their exit codes, the ticket a login hands out and
// every way of altering it, a server without ServerPW, and caches and the password file that
// logins never touch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

// Starts the real server on a scratch site and talks to it over loopback, checking replies, the
// log and standard error. A login request carries a user and a password; when it asks for a menu,
// the selectors that come back hold a ticket, and later requests present it as "*user ticket
// selector". The Login fixture checks users against a password file in the tree and leaves
// starting the server to its tests, so that they can change files or settings first. ScriptLogin
// leaves the check to shell scripts and starts the server during set-up.
const std::string kNoAccess = "Sorry, no access to this item";
const std::string kBadPassword = "Your password is incorrect, try again";
const std::string kBadUser = "Your username is incorrect, try again";
const std::string kSystemFailure = "Authentication system failue, please contact administrator";
const std::string kBadTicket = "Your ticket is invalid";

// A crypt(3) hash of the password made by mkpasswd with the method.
std::string hash_of(const std::string& method, const std::string& password) {
    ProgramResult r = run_program({"mkpasswd", "-m", method, password});
    // The line end has to go because the hash is pasted into the middle of a password file line.
    std::string h = r.out;
    while (!h.empty() && (h.back() == '\n' || h.back() == '\r')) h.pop_back();
    return h;
}

class Login : public ::testing::Test {
  protected:
    // Skipping here also keeps the test body from running, so no test sees a half-built site.
    void SetUp() override {
        if (!have_program("mkpasswd")) GTEST_SKIP() << "mkpasswd (package whois) is needed";
        site.put("welcome.txt", "Welcome\n");
        site.put("private/secret.txt", "the secret\n");
        site.put("private/sub/deep.txt", "deeper\n");
        std::string passwd;
        // Each user is named after the hash method, with "pw-" and that name as the password, so
        // tests can derive both: md5crypt logs in with pw-md5crypt.
        for (const char* method :
             {"descrypt", "md5crypt", "sha256crypt", "sha512crypt", "yescrypt"})
            passwd += std::string(method) + ":" + hash_of(method, "pw-" + std::string(method)) +
                      ":2001:2001::/:/bin/sh\n";
        // The "!" in front of a valid hash makes the field match no password, so even pw-locked is
        // refused.
        passwd += "locked:!" + hash_of("yescrypt", "pw-locked") + ":2002:2002::/:/bin/sh\n";
        // The password field is empty here, which must not mean that an empty password is
        // accepted.
        passwd += "empty::2003:2003::/:/bin/sh\n";
        site.put("etc/passwd", passwd);
        configure("ServerPW: first secret\n");
    }
    // The pattern has no end anchor, so it covers /private/sub/deep.txt as well as /private
    // itself, while /welcome.txt stays open. Tests that change the settings do so while the server
    // is stopped and then start it again.
    void configure(const std::string& extra) {
        site.configure("ViewExt: .txt 0 0 text/plain\nAuthItem: unixfile ^/private\n" + extra);
    }
    bool start() { return server.start(site); }
    // With a source the client connects from that address, which is how the tests pose as another
    // client.
    std::string ask(const std::string& request, const char* source = nullptr) {
        return gopher_request(server.port(), request, source);
    }
    // Logs in to the /private menu and returns the ticket handed out ("" when none).
    std::string ticket_for(const std::string& user, const std::string& password) {
        // The login has to ask for a menu, since the ticket is read out of the selectors in the
        // reply.
        return ticket_in(ask(login_request("1/private", user, password)), user);
    }
    // Members are destroyed in reverse order, so the server goes before the site it runs on.
    Site site;
    Server server;
};

TEST_F(Login, EveryKindOfHashInTheTreesPasswordFileLogsIn) {
    ASSERT_TRUE(start()) << server.err();
    for (const char* method : {"descrypt", "md5crypt", "sha256crypt", "sha512crypt", "yescrypt"}) {
        std::string reply =
            ask(login_request("0/private/secret.txt", method, "pw-" + std::string(method)));
        // "+-1" is the Gopher+ header for text of unstated length that ends with a line holding a
        // single period.
        EXPECT_EQ(reply, "+-1\r\nthe secret\r\n.\r\n") << method;
    }
    // The line is written once the reply is sent.
    EXPECT_TRUE(wait_until([&] {
        return site.log_text().find("yescrypt@localhost : retrieved file /private/secret.txt") !=
               std::string::npos;
    })) << site.log_text();
}

TEST_F(Login, WrongAnswersGetTheirOwnRefusals) {
    ASSERT_TRUE(start()) << server.err();
    // The cases pair a real user with a wrong and an empty password, then try an unknown name, a
    // real name in the wrong letter case, the locked account with its own password, the account
    // with an empty field, and a name containing a space. Names that match no entry get the user
    // message, the others the password message.
    struct Case {
        std::string user, password, reply;
    } cases[] = {
        {"yescrypt", "wrong", gplus_error(1, kBadPassword)},
        {"yescrypt", "", gplus_error(1, kBadPassword)},
        {"nosuchuser", "pw", gplus_error(1, kBadUser)},
        {"YESCRYPT", "pw-yescrypt", gplus_error(1, kBadUser)},
        {"locked", "pw-locked", gplus_error(1, kBadPassword)},
        {"empty", "", gplus_error(1, kBadPassword)},
        {"bad name", "pw", gplus_error(1, kBadUser)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(login_request("0/private/secret.txt", c.user, c.password)), c.reply)
            << c.user;
    std::string log = site.log_text();
    EXPECT_EQ(log.find("retrieved"), std::string::npos) << log;
    // "wrong" is the password of the first case, so this search only works while the log's own
    // messages do not use that word.
    EXPECT_EQ(log.find("wrong"), std::string::npos) << "a password reached the log:\n" << log;
    EXPECT_NE(log.find("Login of nosuchuser refused"), std::string::npos) << log;
}

TEST_F(Login, AnUnreadablePasswordFileIsASystemFailure) {
    // A directory in place of the file cannot be read as one even by root, whom file permissions
    // would not stop. The file must go first because the directory takes its name.
    ASSERT_EQ(::unlink((site.data() + "/etc/passwd").c_str()), 0);
    site.mkdir("etc/passwd");
    ASSERT_TRUE(start()) << server.err();
    // The user and password are right, so the reply shows that a failure to read the file is told
    // apart from a refusal.
    EXPECT_EQ(ask(login_request("0/private/secret.txt", "yescrypt", "pw-yescrypt")),
              gplus_error(1, kSystemFailure));
}

TEST_F(Login, TheTicketOfALoginOpensTheTreeUntilItIsAltered) {
    ASSERT_TRUE(start()) << server.err();
    std::string menu = ask(login_request("1/private", "sha512crypt", "pw-sha512crypt"));
    std::string ticket = ticket_in(menu, "sha512crypt");
    // Later steps index into the ticket and cut it to 63 characters, so a wrong length has to end
    // the test here.
    ASSERT_EQ(ticket.size(), 64u) << menu;
    std::string prefix = "*sha512crypt " + ticket + " ";
    // Every selector of the reply carries the prefix, and the login answers go no further.
    EXPECT_NE(menu.find("0secret.txt\t" + prefix + "0/private/secret\tlocalhost\t"),
              std::string::npos)
        << menu;
    EXPECT_NE(menu.find("1sub\t" + prefix + "1/private/sub\tlocalhost\t"), std::string::npos)
        << menu;

    // The ticket stands in for the login, and this plain request gets its text without the Gopher+
    // header.
    EXPECT_EQ(ask(prefix + "0/private/secret.txt\r\n"), "the secret\r\n.\r\n");
    std::string lower = ticket;
    // Only the case of the letters changes, and the ticket must still be accepted. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(ask("*sha512crypt " + lower + " 0/private/sub/deep.txt\r\n"), "deeper\r\n.\r\n");
    // Unprotected items keep the prefix in their menus too.
    EXPECT_NE(ask(prefix + "1/\r\n").find("\t" + prefix + "0/welcome\tlocalhost\t"),
              std::string::npos);

    std::string changed = ticket;
    // The replacement always differs from what was there: a '0' becomes '1' and anything else
    // becomes '0'.
    changed[10] = changed[10] == '0' ? '1' : '0';
    // One character changed, one missing, two too many, a valid ticket under another user's name,
    // and no ticket at all between the two spaces.
    for (const std::string& request : std::vector<std::string>{
             "*sha512crypt " + changed + " 0/private/secret.txt\r\n",
             "*sha512crypt " + ticket.substr(0, 63) + " 0/private/secret.txt\r\n",
             "*sha512crypt " + ticket + "00 0/private/secret.txt\r\n",
             "*yescrypt " + ticket + " 0/private/secret.txt\r\n",
             "*sha512crypt  0/private/secret.txt\r\n"})
        EXPECT_EQ(ask(request), plain_error(kBadTicket)) << request;
    // From another address the same ticket is worthless, for protected and other items alike.
    EXPECT_EQ(ask(prefix + "0/private/secret.txt\r\n", "127.0.0.2"), plain_error(kBadTicket));
    // welcome.txt needs no login, yet a request that presents a bad ticket is refused instead of
    // being served as if it had none.
    EXPECT_EQ(ask(prefix + "0/welcome.txt\r\n", "127.0.0.2"), plain_error(kBadTicket));
}

// A ticket is bound to the client's address in its own family: one issued to ::1 opens the
// tree for ::1 and for nobody on 127.0.0.1.
TEST_F(Login, ATicketIssuedToAnIPv6ClientServesThatAddressAlone) {
    // The test needs ::1 as a client address, so a host without it skips rather than fails.
    if (!have_ipv6_loopback()) GTEST_SKIP() << "this host has no IPv6 loopback (::1)";
    ASSERT_TRUE(start()) << server.err();
    std::string menu =
        gopher_request_ipv6(server.port(), login_request("1/private", "yescrypt", "pw-yescrypt"));
    std::string ticket = ticket_in(menu, "yescrypt");
    ASSERT_EQ(ticket.size(), 64u) << menu;
    std::string request = "*yescrypt " + ticket + " 0/private/secret.txt\r\n";
    EXPECT_EQ(gopher_request_ipv6(server.port(), request), "the secret\r\n.\r\n");
    // The very bytes that just worked over IPv6 are sent again over IPv4, so only the client's
    // address differs.
    EXPECT_EQ(ask(request), plain_error(kBadTicket));
    // And the other way round: a ticket of 127.0.0.1 is worthless to ::1.
    std::string v4 = ticket_for("yescrypt", "pw-yescrypt");
    ASSERT_EQ(v4.size(), 64u);
    // User and password are the same in both logins, so the difference comes from the address.
    EXPECT_NE(v4, ticket);
    EXPECT_EQ(gopher_request_ipv6(server.port(), "*yescrypt " + v4 + " 0/private/secret.txt\r\n"),
              plain_error(kBadTicket));
}

TEST_F(Login, ANewServerPasswordVoidsEveryTicket) {
    ASSERT_TRUE(start()) << server.err();
    std::string ticket = ticket_for("md5crypt", "pw-md5crypt");
    ASSERT_EQ(ticket.size(), 64u);
    // The server is stopped before the settings change, and the second start runs with the new
    // ServerPW only.
    server.stop();
    configure("ServerPW: second secret\n");
    ASSERT_TRUE(start()) << server.err();
    EXPECT_EQ(ask("*md5crypt " + ticket + " 0/private/secret.txt\r\n"), plain_error(kBadTicket));
    // A fresh login still yields a full-length ticket, so the refusal above concerns the old
    // ticket and not the user.
    EXPECT_EQ(ticket_for("md5crypt", "pw-md5crypt").size(), 64u);
}

TEST_F(Login, WithoutServerPasswordNoTicketIsIssuedOrAccepted) {
    // A missing ServerPW line and one with a blank value must behave alike. The server is stopped
    // at the end of each round so that the next can start with its own settings.
    for (const std::string& setting : {std::string(), std::string("ServerPW: \n")}) {
        configure(setting);
        ASSERT_TRUE(start()) << server.err();
        EXPECT_EQ(ask(login_request("0/private/secret.txt", "yescrypt", "pw-yescrypt")),
                  gplus_error(1, kSystemFailure))
            << setting;
        // The forged ticket has the right length, so it is not refused for its size.
        std::string forged(64, 'A');
        EXPECT_EQ(ask("*yescrypt " + forged + " 0/welcome.txt\r\n"), plain_error(kBadTicket));
        EXPECT_NE(server.err().find("** Please set the ServerPW: line in your configuration file!"),
                  std::string::npos)
            << server.err();
        EXPECT_NE(site.log_text().find("no ServerPW"), std::string::npos) << site.log_text();
        server.stop();
    }
}

TEST_F(Login, TicketsAndLoginsNeverWriteCachesNorReachThePasswordFile) {
    ASSERT_TRUE(start()) << server.err();
    std::string ticket = ticket_for("yescrypt", "pw-yescrypt");
    ASSERT_EQ(ticket.size(), 64u);
    std::string prefix = "*yescrypt " + ticket + " ";
    // Both a plain and a Gopher+ menu are asked for, as these use different cache files, ".cache"
    // and ".cache+".
    ask(prefix + "1/\r\n");
    ask(prefix + "1/private/sub\t$\r\n");
    struct stat st;
    for (const char* dir : {"", "/private", "/private/sub"}) {
        // stat must fail for both names in the root and the two protected directories; st itself
        // is never read.
        for (const char* cache : {"/.cache", "/.cache+"})
            EXPECT_NE(::stat((site.data() + dir + cache).c_str(), &st), 0) << dir << cache;
    }
    // The tree's password file is never listed nor served, with a ticket or without.
    for (const std::string& p : {std::string(), prefix}) {
        EXPECT_EQ(ask(p + "1/etc\t$\r\n").find("passwd"), std::string::npos);
        // The search is for the start of the yescrypt user's line, which would show if the file
        // were sent.
        EXPECT_EQ(ask(p + "0/etc/passwd\r\n").find("yescrypt:"), std::string::npos);
    }
    // A request without a ticket does write the caches here.
    ask("1/\r\n");
    // This has to come last: it proves that the server can write caches here, so their absence
    // above was due to the ticket.
    EXPECT_EQ(::stat((site.data() + "/.cache").c_str(), &st), 0);
}

TEST_F(Login, NeitherTheLogNorTheTracesShowAPasswordOrARawControlCharacter) {
    // With -D the traces go to standard error, which is searched below along with the log.
    ASSERT_TRUE(server.start(site, {"-D"})) << server.err();
    ask(login_request("0/private/secret.txt", "yescrypt", "pw-yescrypt"));
    // The user name holds an escape character that begins a terminal control sequence; the log
    // must show it as the visible text \x1B.
    ask(login_request("0/private/secret.txt", "ev\x1b[2Jil", "hunter2-secret"));
    ask("*ev\x1bil 0123 1/\r\n");
    std::string log = site.log_text();
    EXPECT_NE(log.find("Login of ev\\x1B[2Jil refused"), std::string::npos) << log;
    // The trace of the last request may arrive after its reply, so the test waits for it before
    // searching the whole output.
    ASSERT_TRUE(wait_until([&] {
        return server.err().find("user ev\\x1Bil") != std::string::npos;
    })) << server.err();
    for (const std::string& text : {log, server.err()}) {
        EXPECT_EQ(text.find("pw-yescrypt"), std::string::npos) << text;
        EXPECT_EQ(text.find("hunter2-secret"), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    }
}

// Script methods: the exit code decides; the script sees the answers and the client in its
// environment, and the password does not stay for the programs the request runs later.
class ScriptLogin : public ::testing::Test {
  protected:
    // Builds one directory per script, named like it and guarded by it: exit2/doc.txt lies behind
    // the script exit2 through the pattern ^/exit2. The scripts themselves are put outside the
    // served tree and made executable.
    void SetUp() override {
        std::string dir = site.root() + "/checks";
        for (int code : {0, 2, 3, 7}) {
            std::string path = site.put_outside("checks/exit" + std::to_string(code),
                                                "#!/bin/sh\nexit " + std::to_string(code) + "\n");
            ::chmod(path.c_str(), 0755);
        }
        // Exits with 0 only if user, password and client address are exactly as expected and the
        // host name is not empty, otherwise with 3. The space in the password shows that it
        // arrives whole.
        std::string env = site.put_outside(
            "checks/env",
            "#!/bin/sh\n[ \"$GOPHER_USER\" = alice ] && [ \"$GOPHER_PW\" = 'open sesame' ] && "
            "[ \"$GOPHER_IP\" = 127.0.0.1 ] && [ -n \"$GOPHER_HOST\" ] && exit 0\nexit 3\n");
        ::chmod(env.c_str(), 0755);
        std::string conf = "ServerPW: k\n";
        for (const char* name : {"exit0", "exit2", "exit3", "exit7", "env"}) {
            conf += std::string("AuthScript: ") + name + " " + dir + "/" + name + " --flag\n";
            conf += std::string("AuthItem: ") + name + " ^/" + name + "\n";
            site.put(std::string(name) + "/doc.txt", "behind " + std::string(name) + "\n");
        }
        // The method is configured but its script does not exist, so the check cannot be run at
        // all.
        conf += "AuthScript: gone " + dir + "/no-such-script\nAuthItem: gone ^/gone\n";
        site.put("gone/doc.txt", "never\n");
        // This program prints its environment and sits under /env, so it takes a login through the
        // env script to reach it.
        site.put("env/show", "#!/bin/sh\nenv\n", 0755);
        site.configure(conf);
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    std::string ask(const std::string& request) { return gopher_request(server.port(), request); }
    Site site;
    Server server;
};

TEST_F(ScriptLogin, TheExitCodeOfTheScriptDecides) {
    // Code 0 lets the user in, 2 and 3 both blame the user name, 7 blames the password, and a
    // script that cannot be run is a system failure.
    struct Case {
        const char* dir;
        std::string reply;
    } cases[] = {
        {"exit0", "+-1\r\nbehind exit0\r\n.\r\n"}, {"exit2", gplus_error(1, kBadUser)},
        {"exit3", gplus_error(1, kBadUser)},       {"exit7", gplus_error(1, kBadPassword)},
        {"gone", gplus_error(1, kSystemFailure)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ask(login_request("0/" + std::string(c.dir) + "/doc.txt", "bob", "pw")), c.reply)
            << c.dir;
    }
}

TEST_F(ScriptLogin, TheScriptSeesTheAnswersAndLaterProgramsDoNotSeeThePassword) {
    // The script exits with 3 when its test fails, so a wrong password is reported here as a wrong
    // user name.
    EXPECT_EQ(ask(login_request("0/env/doc.txt", "alice", "wrong")), gplus_error(1, kBadUser));
    EXPECT_EQ(ask(login_request("0/env/doc.txt", "alice", "open sesame")),
              "+-1\r\nbehind env\r\n.\r\n");
    std::string shown = ask(login_request("exec::/env/show", "alice", "open sesame"));
    EXPECT_NE(shown.find("GOPHER_USER=alice"), std::string::npos) << shown;
    // The user name is still passed on, but the password variable is gone; the next check makes
    // sure its value is not there under another name either.
    EXPECT_EQ(shown.find("GOPHER_PW"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("open sesame"), std::string::npos) << shown;
}

}  // namespace
}  // namespace e2e
