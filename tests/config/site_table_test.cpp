/*
 * Covers the table of access rules, from the text of an ACCESS value to the verdict on a client.
 * SiteProcessLine turns each value into a rule with a pattern, a set of rights and a process
 * limit; SiteAccess then takes a name, an address, the wanted rights and a process count. The
 * first matching host rule decides, wherever it stands relative to a default line, and the default
 * applies when none matches. Order still matters while the table is built, because a default line
 * changes the rights from which later lines start.
 */
#include "config/site_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config_test_util.h"

namespace {

// A table from ACCESS values, each line starting from the default rights in force after
// the lines before it (as the configuration reader does).
SiteTable rules(std::initializer_list<const char*> lines) {
    SiteTable t = SiteArrayNew();
    int def = ACC_ALL;
    for (const char* line : lines) {
        EXPECT_EQ(SiteProcessLine(t, line, def), 1) << line;
        // A result of -1 means there is no default rule yet, so the rights in force stay as they
        // were. SiteDefAccess reports the first default rule, hence a second default line does not
        // change what later lines start from.
        if (SiteDefAccess(t) != -1) def = SiteDefAccess(t);
    }
    return t;
}

TEST(SiteRule, FreshRuleGrantsEverythingWithoutALimit) {
    SiteRule r;
    EXPECT_STREQ(r.pattern.value(), "");
    EXPECT_EQ(r.rights, ACC_ALL);
    EXPECT_EQ(r.isnum, 0);
    EXPECT_EQ(r.maxprocs, kSiteNoLimit);
    SiteSet(r, "10.1", ACC_READ, 4);
    // SiteSet works out from the pattern itself that "10.1" is numeric, and Sitecpy carries the
    // limit over with the pattern.
    EXPECT_EQ(r.isnum, 1);
    SiteRule copy;
    Sitecpy(copy, r);
    EXPECT_STREQ(copy.pattern.value(), "10.1");
    EXPECT_EQ(copy.maxprocs, 4);
}

// Words add or remove rights relative to defrights. For "example.org !browse,!read" with all
// rights, two bits are cleared and search and ftp remain. A "!" does not reach past a comma, so
// "!,r" grants reading. Digits of separate words join, so "1 2" gives 12, and a number too large
// for an int is held at 2147483647.
TEST(SiteProcessLine, WordsSetAndClearRightsByTheirFirstLetter) {
    struct Case {
        const char* line;
        int defrights;
        int rights;
        int maxprocs;
    } cases[] = {
        {"example.org", ACC_ALL, ACC_ALL, kSiteNoLimit},
        {"example.org !browse,!read", ACC_ALL, ACC_SEARCH | ACC_FTP, kSiteNoLimit},
        {"example.org read", ACC_SEARCH | ACC_FTP, ACC_SEARCH | ACC_FTP | ACC_READ, kSiteNoLimit},
        {"h !bzz !s", ACC_ALL, ACC_READ | ACC_FTP, kSiteNoLimit},
        {"h !Browse", ACC_ALL, ACC_ALL, kSiteNoLimit},  // only lower-case letters count
        {"h b", 0, ACC_BROWSE, kSiteNoLimit},
        {"h ,,f", 0, ACC_FTP, kSiteNoLimit},
        {"h !,r", 0, ACC_READ, kSiteNoLimit},
        {"h r 12", 0, ACC_READ, 12},
        {"h !5", ACC_ALL, ACC_ALL, 5},  // "!" before a number is ignored
        {"h 1 2", ACC_ALL, ACC_ALL, 12},
        {"h 0", ACC_ALL, ACC_ALL, 0},
        {"h 99999999999999", ACC_ALL, ACC_ALL, 2147483647},
        {"  \thost,name\tb", 0, ACC_BROWSE, kSiteNoLimit},
    };
    for (const Case& c : cases) {
        SiteTable t = SiteArrayNew();
        ASSERT_EQ(SiteProcessLine(t, c.line, c.defrights), 1) << c.line;
        ASSERT_EQ(t.count(), 1);
        EXPECT_EQ(t[0].rights, c.rights) << c.line;
        EXPECT_EQ(t[0].maxprocs, c.maxprocs) << c.line;
    }
    SiteTable t = SiteArrayNew();
    EXPECT_EQ(SiteProcessLine(t, "  \thost,name\tb", 0), 1);
    // Leading blanks are skipped and the pattern runs to the next blank, so a comma within it
    // belongs to the name, although among the later words commas separate.
    EXPECT_STREQ(t[0].pattern.value(), "host,name");
}

// 255 characters is the longest pattern accepted. A refused line returns 0 and leaves the table as
// it was.
TEST(SiteProcessLine, LineWithoutPatternOrWithAnOverlongOneIsRefused) {
    SiteTable t = SiteArrayNew();
    EXPECT_EQ(SiteProcessLine(t, "", ACC_ALL), 0);
    EXPECT_EQ(SiteProcessLine(t, " \t ", ACC_ALL), 0);
    EXPECT_EQ(SiteProcessLine(t, std::string(256, 'h').c_str(), ACC_ALL), 0);
    EXPECT_EQ(t.count(), 0);
    EXPECT_EQ(SiteProcessLine(t, std::string(255, 'h').c_str(), ACC_ALL), 1);
}

TEST(SiteDefAccess, RightsOfTheFirstDefaultRule) {
    SiteTable t = rules({"example.org"});
    EXPECT_EQ(SiteDefAccess(t), -1);
    t = rules({"default !browse", "default !read"});
    // The second line alone would lead to search and ftp only; reading is still present because
    // the first default rule is the one reported.
    EXPECT_EQ(SiteDefAccess(t), ACC_READ | ACC_SEARCH | ACC_FTP);
}

TEST(SiteAccess, DefaultLineChangesOnlyTheRulesAfterIt) {
    SiteTable t = rules({"before.org", "default !browse,!read", "example.org read"});
    EXPECT_EQ(t[0].rights, ACC_ALL);
    // The line starts from search and ftp, as the default left them, and adds reading. Browsing
    // stays cleared, which is why the host is refused it below.
    EXPECT_EQ(t[2].rights, ACC_READ | ACC_SEARCH | ACC_FTP);
    EXPECT_EQ(SiteAccess(t, "www.example.org", "1.2.3.4", ACC_READ, 0), SITE_OK);
    EXPECT_EQ(SiteAccess(t, "www.example.org", "1.2.3.4", ACC_BROWSE, 0), SITE_DENIED);
    EXPECT_EQ(SiteAccess(t, "other.net", "1.2.3.4", ACC_BROWSE, 0), SITE_DENIED);
    EXPECT_EQ(SiteAccess(t, "other.net", "1.2.3.4", ACC_SEARCH, 0), SITE_OK);
    EXPECT_EQ(SiteAccess(t, "before.org", "1.2.3.4", ACC_BROWSE, 0), SITE_OK);
}

TEST(SiteAccess, HostPatternsMatchAtLabelBoundariesIgnoringCase) {
    // A pattern without a leading dot matches the name itself and names below it. With the leading
    // dot something must precede it, so "a.dom.net" matches and "dom.net" does not.
    SiteTable t = rules({"default !b", "Example.ORG b", ".dom.net b"});
    struct Case {
        const char* host;
        int want;
    } cases[] = {
        {"gate.example.org", SITE_OK},  {"example.org", SITE_OK},          {"EXAMPLE.org", SITE_OK},
        {"myexample.org", SITE_DENIED}, {"example.org.evil", SITE_DENIED}, {"a.dom.net", SITE_OK},
        {"dom.net", SITE_DENIED},       {"xdom.net", SITE_DENIED},         {"", SITE_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SiteAccess(t, c.host, "192.0.2.1", ACC_BROWSE, 0), c.want) << c.host;
    }
    EXPECT_EQ(SiteAccess(t, nullptr, "192.0.2.1", ACC_BROWSE, 0), SITE_DENIED);
}

TEST(SiteAccess, NumericPatternsMatchWholeAddressComponents) {
    SiteTable t = rules({"default !b", "10.1 b", "192.168. b", "172.16.5.4 b"});
    struct Case {
        const char* ip;
        int want;
    } cases[] = {
        {"10.1.2.3", SITE_OK},     {"10.1", SITE_OK},       {"10.100.2.3", SITE_DENIED},
        {"192.168.7.1", SITE_OK},  {"172.16.5.4", SITE_OK}, {"172.16.5.40", SITE_DENIED},
        {"10.2.1.1", SITE_DENIED}, {"10", SITE_DENIED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SiteAccess(t, "host.example", c.ip, ACC_BROWSE, 0), c.want) << c.ip;
    }
}

TEST(SiteAccess, IPv6PatternsMatchAtGroupsAndCidrPatternsOnAddressBits) {
    struct Case {
        const char* pattern;
        const char* ip;
        int want;
    } cases[] = {
        {"2001:db8:", "2001:db8:0:1::5", SITE_OK},
        {"2001:db8:", "2001:db80::1", SITE_DENIED},
        {"2001:db8", "2001:db8::1", SITE_OK},
        {"2001:0db8:", "2001:db8:1::", SITE_OK},  // groups compare as numbers
        {"2001:db8:", "2001:db9::1", SITE_DENIED},
        {"2001:db8:", "10.1.2.3", SITE_DENIED},
        {"::1", "::1", SITE_OK},
        {"::1", "::2", SITE_DENIED},
        {"fe80::", "fe80::1", SITE_OK},  // a pattern with a colon is numeric whatever its start
        {"fe80::", "fe8::1", SITE_DENIED},
        {"10.0.0.0/8", "10.200.3.4", SITE_OK},
        {"10.0.0.0/8", "11.0.0.1", SITE_DENIED},
        {"192.168.4.0/22", "192.168.7.255", SITE_OK},
        {"192.168.4.0/22", "192.168.8.1", SITE_DENIED},
        {"10.0.0.0/8", "::ffff:10.0.0.1", SITE_DENIED},  // clients are shown dotted
        {"2001:db8::/32", "2001:db8:ffff::1", SITE_OK},
        {"2001:db8::/32", "2001:db9::1", SITE_DENIED},
        {"2001:db8::/31", "2001:db9::1", SITE_OK},
        {"::/0", "2001:db8::1", SITE_OK},
        {"0.0.0.0/0", "2001:db8::1", SITE_DENIED},
        {"10.0.0.0/33", "10.0.0.1", SITE_DENIED},  // bad forms match nothing
        {"10.0.0.0/", "10.0.0.1", SITE_DENIED},
        {"10.0.0.0/8x", "10.0.0.1", SITE_DENIED},
        {"2001:db8:zz:", "2001:db8::1", SITE_DENIED},
    };
    for (const Case& c : cases) {
        // The joined string is a temporary that lives until the end of this full declaration, long
        // enough for rules() to read the pointer taken from it.
        SiteTable t = rules({"default !b", (std::string(c.pattern) + " b").c_str()});
        EXPECT_EQ(SiteAccess(t, "host.example", c.ip, ACC_BROWSE, 0), c.want)
            << c.pattern << " " << c.ip;
    }
}

// With neither name nor address the default rule is not applied, and the caller gets a separate
// code instead of a refusal.
TEST(SiteAccess, WithoutNameAndAddressThereIsNoInformation) {
    SiteTable t = rules({"default !b", "10.1 b"});
    EXPECT_EQ(SiteAccess(t, nullptr, nullptr, ACC_BROWSE, 0), SITE_NOINFO);
    EXPECT_EQ(SiteAccess(t, "", "", ACC_BROWSE, 0), SITE_NOINFO);
}

TEST(SiteAccess, EmptyAddressMatchesNoNumericRule) {
    SiteTable t = rules({"default !b", "10.1 b", "host.example r"});
    EXPECT_EQ(SiteAccess(t, "other.example", "", ACC_BROWSE, 0), SITE_DENIED);
    // A missing address does not stop a name rule from matching, so the host is still granted
    // reading.
    EXPECT_EQ(SiteAccess(t, "host.example", nullptr, ACC_READ, 0), SITE_OK);
}

TEST(SiteAccess, FirstMatchingRuleWinsOverALaterDefault) {
    // The example.org rule was made before the default line, so it keeps browsing and loses only
    // reading. Hosts without a rule of their own fall to the default and get the opposite answers.
    SiteTable t = rules({"example.org !r", "default !b"});
    EXPECT_EQ(SiteAccess(t, "example.org", "1.2.3.4", ACC_BROWSE, 0), SITE_OK);
    EXPECT_EQ(SiteAccess(t, "example.org", "1.2.3.4", ACC_READ, 0), SITE_DENIED);
    EXPECT_EQ(SiteAccess(t, "elsewhere.org", "1.2.3.4", ACC_BROWSE, 0), SITE_DENIED);
    EXPECT_EQ(SiteAccess(t, "elsewhere.org", "1.2.3.4", ACC_READ, 0), SITE_OK);
}

TEST(SiteAccess, WantedRightsMustAllBeGranted) {
    SiteTable t = rules({"h !f"});
    EXPECT_EQ(SiteAccess(t, "h", "1.2.3.4", ACC_BROWSE | ACC_READ, 0), SITE_OK);
    // Reading is granted but ftp is not, and one missing bit is enough to refuse the whole
    // request.
    EXPECT_EQ(SiteAccess(t, "h", "1.2.3.4", ACC_READ | ACC_FTP, 0), SITE_DENIED);
}

TEST(SiteAccess, ProcessLimitAppliesOnlyWhereANumberIsGiven) {
    // A matching rule without a number has no limit and does not inherit the default's, so
    // free.org passes with 1000 processes while other hosts stop at 5. The limits are inclusive.
    SiteTable t = rules({"busy.org 2", "free.org r", "default 5"});
    struct Case {
        const char* host;
        int nprocs;
        int want;
    } cases[] = {
        {"busy.org", 2, SITE_OK},  {"busy.org", 3, SITE_TOOBUSY},  {"free.org", 1000, SITE_OK},
        {"other.org", 5, SITE_OK}, {"other.org", 6, SITE_TOOBUSY}, {"busy.org", 0, SITE_OK},
        {"busy.org", -1, SITE_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SiteAccess(t, c.host, "1.2.3.4", ACC_READ, c.nprocs), c.want)
            << c.host << " " << c.nprocs;
    }
    // Without any matching rule or default rule there is no limit either.
    SiteTable plain = rules({"example.org"});
    EXPECT_EQ(SiteAccess(plain, "else.net", "1.2.3.4", ACC_READ, 50), SITE_OK);
    EXPECT_EQ(SiteAccess(plain, "example.org", "1.2.3.4", ACC_READ, 50), SITE_OK);
}

TEST(SiteAccess, LimitZeroRefusesWheneverAnotherProcessRuns) {
    // Zero is a real limit, distinct from kSiteNoLimit: a count of 1 exceeds it and a count of 0
    // does not.
    SiteTable t = rules({"h 0"});
    EXPECT_EQ(SiteAccess(t, "h", "1.2.3.4", ACC_READ, 1), SITE_TOOBUSY);
    EXPECT_EQ(SiteAccess(t, "h", "1.2.3.4", ACC_READ, 0), SITE_OK);
}

TEST(SiteAccess, DebugTraceNamesEachRuleTested) {
    ConfigGlobalsGuard guard;
    DEBUG = 1;
    SiteTable t = rules({"default r", "a.org", "b.org", "c.org"});
    // Only the trace counts here.
    std::string err = capture_stderr([&] { (void)SiteAccess(t, "b.org", "1.2.3.4", ACC_READ, 0); });
    // The default rule is visited in its place but does not end the search. b.org matches, so
    // c.org is never tested.
    EXPECT_EQ(err, "Testing for default\nTesting for a.org\nTesting for b.org\n");
}

}  // namespace
