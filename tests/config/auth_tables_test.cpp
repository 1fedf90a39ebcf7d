/*
 * Checks the tables behind protected items: authentication methods by name, and selector patterns
 * that name a method. The first tests fill an AuthMethodTable and look methods up in it; the next
 * run AUTHvalidate on single records and AUTHAvalidate on names, including real scripts. The last
 * ones fill a ProtectedItems list and follow a selector through its pattern to the method record.
 * Each test builds its own tables, but script runs leave a trace in the environment of the
 * process.
 */
#include "config/auth_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/auth_checks.h"
#include "config_test_util.h"

namespace {

TEST(AuthMethodTable, StartsWithTheTwoBuiltInMethods) {
    AuthMethodTable t = AUTHAnew(5);
    ASSERT_EQ(t.count(), 2);
    EXPECT_STREQ(t[0].name.value(), "unix");
    EXPECT_STREQ(t[1].name.value(), "unixfile");
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(t[i].kind, AUTH_BUILTIN);
        EXPECT_EQ(t[i].ask, &AUTHgenericAsk);
    }
}

// The name ends at the first space; the rest is kept as one command line, with its later blanks
// and quotes unchanged.
TEST(AuthMethodTable, ScriptLineSplitsAtTheFirstSpace) {
    AuthMethodTable t = AUTHAnew(5);
    ASSERT_EQ(AUTHAprocessLine(t, "radius /usr/local/bin/check --realm 'a b'"), 1);
    const AuthMethod* m = AUTHAlocate(t, "RADIUS");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, AUTH_SCRIPT);
    EXPECT_STREQ(m->script.value(), "/usr/local/bin/check --realm 'a b'");
    EXPECT_EQ(m->ask, &AUTHgenericAsk);
    // A refused line returns 0 and adds no row: the count stays at 3, the two built-ins and
    // "radius".
    EXPECT_EQ(AUTHAprocessLine(t, "nospace"), 0);
    EXPECT_EQ(t.count(), 3);
}

// A script named "UNIX" is accepted as a further row, but the built-in "unix" stands before it and
// wins the lookup, so a line like this does not replace a built-in.
TEST(AuthMethodTable, LocateIgnoresCaseAndFindsTheFirst) {
    AuthMethodTable t = AUTHAnew(5);
    EXPECT_EQ(AUTHAprocessLine(t, "UNIX /bin/false"), 1);
    const AuthMethod* m = AUTHAlocate(t, "UNIX");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->kind, AUTH_BUILTIN);
    EXPECT_EQ(AUTHAlocate(t, "kerberos"), nullptr);
    EXPECT_EQ(AUTHAlocate(t, nullptr), nullptr);
}

TEST(AuthMethod, InitClearsEveryField) {
    AuthMethodTable t = AUTHAnew(5);
    EXPECT_EQ(AUTHAprocessLine(t, "s /bin/true"), 1);
    AuthMethod m;
    // Index 2 is the first row after the two built-ins. The copy is checked before init() so that
    // the cleared fields below are known to have held something.
    m = t[2];
    EXPECT_STREQ(m.script.value(), "/bin/true");
    m.init();
    EXPECT_EQ(m.kind, AUTH_NONE);
    EXPECT_FALSE(m.name.has_value());
    EXPECT_FALSE(m.script.has_value());
    EXPECT_EQ(m.ask, nullptr);
    EXPECT_EQ(m.validate, nullptr);
}

// An unknown name, a null name and a record without a kind give the same result as a wrong
// password, not one of their own.
TEST(AuthValidate, UnknownMethodIsAWrongPassword) {
    AuthMethodTable t = AUTHAnew(5);
    EXPECT_EQ(AUTHAvalidate(t, "nosuch", "u", "p", "h", "1.2.3.4"), AUTHRES_BADPW);
    EXPECT_EQ(AUTHAvalidate(t, nullptr, "u", "p", "h", "1.2.3.4"), AUTHRES_BADPW);
    AuthMethod none;
    EXPECT_EQ(AUTHvalidate(none, "u", "p", "h", "1.2.3.4"), AUTHRES_BADPW);
}

TEST(AuthValidate, BuiltInsCarryTheirChecksAndAMethodWithoutOneIsAWrongPassword) {
    AuthMethodTable t = AUTHAnew(5);
    EXPECT_EQ(AUTHAlocate(t, "unix")->validate, AUTHunix);
    EXPECT_EQ(AUTHAlocate(t, "unixfile")->validate, AUTHunixfile);
    AuthMethod m;
    EXPECT_EQ(AUTHvalidate(m, "u", "p", "h", "1.2.3.4"), AUTHRES_BADPW);
    // The kind alone is not enough: with validate still null, a built-in record is also answered
    // with AUTHRES_BADPW.
    m.kind = AUTH_BUILTIN;
    EXPECT_EQ(AUTHvalidate(m, "u", "p", "h", "1.2.3.4"), AUTHRES_BADPW);
}

// Exit status 0 from /bin/true is AUTHRES_OK and 1 from /bin/false is AUTHRES_BADPW. A program
// that does not exist is accepted when its line is read and shows up as AUTHRES_SYSERR only when
// it is run.
TEST(AuthValidate, AScriptsExitStatusIsItsResult) {
    AuthMethodTable t = AUTHAnew(5);
    EXPECT_EQ(AUTHAprocessLine(t, "yes /bin/true"), 1);
    EXPECT_EQ(AUTHAprocessLine(t, "no /bin/false"), 1);
    EXPECT_EQ(AUTHAprocessLine(t, "missing /nonexistent/menud-check"), 1);
    EXPECT_EQ(AUTHAvalidate(t, "yes", "u", "p", "h", "1.2.3.4"), AUTHRES_OK);
    EXPECT_EQ(AUTHAvalidate(t, "no", "u", "p", "h", "1.2.3.4"), AUTHRES_BADPW);
    EXPECT_EQ(AUTHAvalidate(t, "missing", "u", "p", "h", "1.2.3.4"), AUTHRES_SYSERR);
    // After the runs the password is gone from this process's environment, while the user name is
    // still there.
    EXPECT_EQ(getenv("GOPHER_PW"), nullptr);
    EXPECT_STREQ(getenv("GOPHER_USER"), "u");
}

// Tells users apart by a result that the other tests here do not expect, AUTHRES_NOUSER, so it can
// only have come from this function.
int accept_alice(const AuthMethod&, const char* user, const char*, const char*, const char*) {
    return std::string(user) == "alice" ? AUTHRES_OK : AUTHRES_NOUSER;
}

TEST(AuthValidate, BuiltInMethodRunsItsCheck) {
    AuthMethod m;
    m.kind = AUTH_BUILTIN;
    m.validate = accept_alice;
    EXPECT_EQ(AUTHvalidate(m, "alice", "pw", "h", "1.2.3.4"), AUTHRES_OK);
    EXPECT_EQ(AUTHvalidate(m, "bob", "pw", "h", "1.2.3.4"), AUTHRES_NOUSER);
}

TEST(AuthGenericAsk, FormHasANoteAndTwoQuestions) {
    EXPECT_EQ(AUTHgenericAsk("/private/x", "", ""),
              (std::vector<std::string>{"Note: The item /private/x is protected",
                                        "Ask: Your User Name:\t", "AskP: Your Password:\t"}));
    // A null selector changes the wording of the note, a given user name is filled in after the
    // tab, and a null last argument leaves the password answer empty.
    EXPECT_EQ(AUTHgenericAsk(nullptr, "guest", nullptr),
              (std::vector<std::string>{"Note: This item is protected",
                                        "Ask: Your User Name:\tguest", "AskP: Your Password:\t"}));
}

TEST(ProtectedItems, ItemLineNamesMethodThenPattern) {
    ProtectedItems items = ProtectedItems(5);
    // Only the first space separates, so the pattern keeps the blank in "private area". Pattern
    // and method go into two lists under the same index.
    ASSERT_EQ(AUTHITEMSprocessLine(items, "unix ^/private area"), 1);
    EXPECT_EQ(AUTHITEMSprocessLine(items, "unix"), 0);
    ASSERT_EQ(items.patterns.count(), 1);
    ASSERT_EQ(items.methods.count(), 1);
    EXPECT_STREQ(items.patterns[0].value(), "^/private area");
    EXPECT_STREQ(items.methods[0].value(), "unix");
}

// "/private/secret" fits all three patterns and gets "unix" from the first, so the more exact
// third line is never reached. "secret" has no anchor and matches inside "/pub/secret/x";
// "^/private" does not match "/pub/private".
TEST(ProtectedItems, FirstMatchingPatternDecides) {
    ProtectedItems items = ProtectedItems(5);
    EXPECT_EQ(AUTHITEMSprocessLine(items, "unix ^/private"), 1);
    EXPECT_EQ(AUTHITEMSprocessLine(items, "unixfile secret"), 1);
    EXPECT_EQ(AUTHITEMSprocessLine(items, "other ^/private/secret"), 1);
    struct Case {
        const char* selector;
        const char* method;
    } cases[] = {
        {"/private/secret", "unix"}, {"/private", "unix"}, {"/pub/secret/x", "unixfile"},
        {"/pub/private", nullptr},   {"/pub", nullptr},    {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const char* got = AUTHITEMSfindType(items, c.selector);
        if (c.method == nullptr) {
            EXPECT_EQ(got, nullptr) << c.selector;
        } else {
            EXPECT_STREQ(got, c.method) << c.selector;
        }
    }
}

// The second pattern would match "/private", so the null result shows that the search stops at the
// broken first one instead of passing over it.
TEST(ProtectedItems, PatternThatDoesNotCompileEndsTheSearch) {
    ProtectedItems items = ProtectedItems(5);
    EXPECT_EQ(AUTHITEMSprocessLine(items, "unix a\\{"), 1);
    EXPECT_EQ(AUTHITEMSprocessLine(items, "unix ^/"), 1);
    EXPECT_EQ(AUTHITEMSfindType(items, "/private"), nullptr);
}

TEST(ProtectedItems, FindAuthGivesTheMethodRecordOrNone) {
    ConfigGlobalsGuard guard;
    AuthMethodTable t = AUTHAnew(5);
    ProtectedItems items = ProtectedItems(5);
    // Written in capitals to show that the method is looked up without regard to case; the record
    // found carries the table's own spelling, "unix".
    EXPECT_EQ(AUTHITEMSprocessLine(items, "UNIX ^/a"), 1);
    EXPECT_EQ(AUTHITEMSprocessLine(items, "missing ^/b"), 1);
    const AuthMethod* m = AUTHITEMSfindAUTH(items, t, "/a/x");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name.value(), "unix");
    EXPECT_EQ(AUTHITEMSfindAUTH(items, t, "/c"), nullptr);
    DEBUG = 1;
    // "/b" does match a pattern, but its method "missing" is not in the table, so there is no
    // record. The trace names each pattern tried up to the match.
    std::string err =
        capture_stderr([&] { EXPECT_EQ(AUTHITEMSfindAUTH(items, t, "/b"), nullptr); });
    EXPECT_EQ(err, "Trying ^/a\nTrying ^/b\n");
}

}  // namespace
