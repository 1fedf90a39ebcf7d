// Protected items without a login: every spelling of a protected path is refused with code 2,
// a recursive walk leaves protected directories out, the listing offers the login form, and
// a login for an item that nothing protects is refused.
#include <gtest/gtest.h>

#include <string>

#include "e2e_fixture.h"
#include "publish_helpers.h"

namespace e2e {
namespace {

// Members are destroyed in reverse order, so server goes before the site whose files it serves.
class Protection : public ::testing::Test {
  protected:
    void SetUp() override {
        site.put("welcome.txt", "Welcome\n");
        site.put("private/secret.txt", "the secret\n");
        site.put("private/inner/deep.txt", "deeper secret\n");
        site.put("private/script", "#!/bin/sh\necho script ran\n", 0755);
        site.put("papers/leaflet.txt", "leaflet text\n");
        site.put("papers/leaflet.pdf", "%PDF leaflet\n");
        site.put("docs/inner/x.txt", "behind an aux login\n");
        // This rule sits outside the data tree and is brought in by the AuxConf line below, yet
        // its pattern is the full path, not one relative to /docs.
        site.put_outside("docs.conf", "AuthItem: unix ^/docs/inner\n");
        // ^/private has no end anchor, so it covers all that lies below; the leaflet rule ends in
        // $ and names the .pdf alone, which leaves leaflet.txt open.
        site.configure(
            "ViewExt: .txt 0 0 text/plain\n"
            "ViewExt: .pdf 9 9 application/pdf\n"
            "AuthItem: unix ^/private\n"
            "AuthItem: unix ^/papers/leaflet.pdf$\n"
            "AuxConf: ^/docs " +
            site.root() + "/docs.conf\n");
        ASSERT_TRUE(server.start(site)) << server.err();
    }
    std::string ask(const std::string& request) { return gopher_request(server.port(), request); }
    Site site;
    Server server;
};

TEST_F(Protection, EverySpellingOfAProtectedPathIsRefused) {
    // Each selector comes down to /private, a path below it, or /docs/inner/x.txt:
    // 0/private/inner/../secret.txt, for one, is /private/secret.txt. Rules matched against the
    // raw text would miss some of them, such as 0//private/secret.txt.
    for (const char* selector :
         {"0/private/secret.txt", "g/private/secret.txt", "/private/secret.txt",
          "0//private/secret.txt", "0/./private/secret.txt", "0/.//private/secret.txt",
          "0private/secret.txt", "0/private/inner/../secret.txt", "9/private/secret.txt",
          "I/private/secret.txt", "R0-3-/private/secret.txt", "exec:://private/script",
          "exec:x:/private/script", "1/private", "1/private/", "1//private/inner", "h/private",
          "m/private/secret.txt", "0//docs/inner/x.txt"}) {
        EXPECT_EQ(ask(std::string(selector) + "\r\n"), plain_error("Sorry, no access to this item"))
            << selector;
    }
    // Plain error replies have no code field; only the Gopher+ form shows that the refusal is code
    // 2.
    EXPECT_EQ(ask("0/private/secret.txt\t+\r\n"), gplus_error(2, "Sorry, no access to this item"));
    EXPECT_EQ(ask("0/private/secret.txt\t!\r\n"), gplus_error(2, "Sorry, no access to this item"));
    // A refusal could still be sent after the file was read or the script had run, so the log of
    // all the requests above must show neither.
    std::string log = site.log_text();
    EXPECT_EQ(log.find("retrieved"), std::string::npos) << log;
    EXPECT_EQ(log.find("Executed"), std::string::npos) << log;
}

TEST_F(Protection, AViewWhoseFileIsProtectedIsRefusedAfterItsEndingIsAdded) {
    // The selector as sent does not match ^/papers/leaflet.pdf$; it matches only once the view's
    // .pdf ending is added, so access has to be checked after that step too.
    EXPECT_EQ(ask("0/papers/leaflet\t+application/pdf\r\n"),
              gplus_error(2, "Sorry, no access to this item"));
    EXPECT_EQ(ask("0/papers/leaflet\t+text/plain\r\n"), "+-1\r\nleaflet text\r\n.\r\n");
}

TEST_F(Protection, UnprotectedItemsAreServedAsBefore) {
    EXPECT_EQ(ask("0/welcome.txt\r\n"), "Welcome\r\n.\r\n");
    // This path matches the AuxConf pattern ^/docs but not the rule for /docs/inner, so the answer
    // is about a missing file, not about access.
    EXPECT_EQ(ask("0/docs/other.txt\r\n"), plain_error("'/docs/other.txt' does not exist!!"));
}

TEST_F(Protection, ARecursiveListingLeavesProtectedDirectoriesOut) {
    std::string reply = ask("1/\t+Directory/recursive\r\n");
    // An open item must be present first; otherwise an empty or failed reply would pass the two
    // checks below.
    EXPECT_NE(reply.find("/papers/leaflet"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("secret.txt"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("deep.txt"), std::string::npos) << reply;
}

TEST_F(Protection, ALoginForAnUnprotectedItemIsRefusedLikeAnUnknownUser) {
    EXPECT_EQ(ask("validate 0/welcome.txt\t+\t1\r\n+-1\r\nbob\r\npw\r\n.\r\n"),
              gplus_error(1, "Your username is incorrect, try again"));
    // The ticket stands before the selector. Although a plain request gets welcome.txt, one with a
    // bad ticket is refused.
    EXPECT_EQ(ask("*bob 0123456789ABCDEF 0/welcome.txt\r\n"),
              plain_error("Your ticket is invalid"));
    EXPECT_EQ(site.log_text().find("retrieved"), std::string::npos) << site.log_text();
}

TEST_F(Protection, TheListingOffersTheLoginFormOfAProtectedItem) {
    std::string port = std::to_string(server.port());
    std::string menu = ask("1/\t$\r\n");
    std::string form =
        "+ASK:\r\n Note: The item /private is protected\r\n Ask: Your User Name:\t\r\n"
        " AskP: Your Password:\t\r\n";
    EXPECT_NE(menu.find("+INFO: 1private\tvalidate 1/private\tlocalhost\t" + port + "\t?\r\n"),
              std::string::npos)
        << menu;
    EXPECT_NE(menu.find(form), std::string::npos) << menu;
    std::string info = ask("validate 1/private\t!\r\n");
    // rfind from position 0 can match only at the start, so a result of 0 means that the reply
    // begins with this text.
    EXPECT_EQ(
        info.rfind("+-1\r\n+INFO: 1private\tvalidate 1/private\tlocalhost\t" + port + "\t?\r\n", 0),
        0u)
        << info;
    EXPECT_NE(info.find(form), std::string::npos) << info;
    // Plain menus list the item under its login selector too (their caches are written
    // together with the Gopher+ ones).
    EXPECT_NE(ask("1/\r\n").find("1private\tvalidate 1/private\tlocalhost\t"), std::string::npos);
    // Items inside a protected directory are not described to a client without a ticket.
    EXPECT_EQ(ask("validate 0/private/secret.txt\t!\r\n"),
              gplus_error(2, "Sorry, no access to this item"));
    EXPECT_EQ(ask("validate 1/private/inner\t!\r\n"),
              gplus_error(2, "Sorry, no access to this item"));
}

}  // namespace
}  // namespace e2e
