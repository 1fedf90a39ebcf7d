/*
 * Checks how the server finds the user to run as, gives up its privileges for that user and
 * confines itself to the data root. Tests that change ids, working directory or root do it in a
 * forked child, because such changes would last into the tests that follow. The child reports by
 * exit status: 0 for success, and a different number for each step that failed.
 */
#include "server/identity.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <vector>

#include "../io/io_globals_guard.h"
#include "server_globals_guard.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

TEST(Identity, ALoginNeverBecomesTheSuperUser) {
    EXPECT_FALSE(identity_of_user("root"));
    EXPECT_FALSE(identity_of_user("no-such-user-here"));
    EXPECT_FALSE(identity_of_user(nullptr));
}

TEST(Identity, AUserComesWithItsGroupsAndTheDefaultUserWithItsGroupAlone) {
    ServerGlobalsGuard guard;
    struct passwd* pw = getpwnam("nobody");
    if (pw == nullptr) GTEST_SKIP() << "no user nobody";
    std::optional<Identity> id = identity_of_user("nobody");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uid, pw->pw_uid);
    EXPECT_EQ(id->gid, pw->pw_gid);
    ASSERT_FALSE(id->groups.empty());
    // There is no default identity until a default user name has been set.
    EXPECT_FALSE(default_identity());
    Gdefusername.set("nobody");
    Guid = pw->pw_uid;
    Ggid = pw->pw_gid;
    std::optional<Identity> def = default_identity();
    ASSERT_TRUE(def);
    // The default user gets just the group in Ggid, where the lookup by name above may return
    // several.
    EXPECT_EQ(def->groups, std::vector<gid_t>{pw->pw_gid});
}

TEST(Identity, TakingAnIdentitySetsGroupsGroupAndUser) {
    if (getuid() != 0) GTEST_SKIP() << "changing identity needs root";
    struct passwd* pw = getpwnam("nobody");
    if (pw == nullptr) GTEST_SKIP() << "no user nobody";
    // The ids are copied out because getpwnam returns static storage that a later lookup may
    // overwrite.
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    int status = run_in_child([&] {
        Identity id{"nobody", uid, gid, {gid}};
        if (take_identity(id) != 0) _exit(10);
        if (getuid() != uid || geteuid() != uid || getgid() != gid || getegid() != gid) _exit(11);
        gid_t groups[8];
        int n = getgroups(8, groups);
        if (n != 1 || groups[0] != gid) _exit(12);
        // This would succeed if the saved user id were still root, even though the real and
        // effective ids have changed.
        if (setuid(0) == 0) _exit(13);  // no way back
        // Without root nothing changes and nothing fails.
        if (Setuid_username("nobody") != 0) _exit(14);
        _exit(0);
    });
    EXPECT_EQ(exit_code(status), 0);
}

TEST(Identity, WithoutChrootTheDataRootIsTheDataDirectory) {
    TempDir dir;
    IoGlobalsGuard guard;
    int status = run_in_child([&] {
        dochroot = 0;
        IoGlobalsGuard::set_data_dir(dir.path().c_str());
        if (confine_to_data_root() != 0) _exit(10);
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr || dir.path() != cwd) _exit(11);
        IoGlobalsGuard::set_data_dir(dir.at("missing").c_str());
        // A data directory that cannot be entered must be reported, so here the failure is the
        // child's success.
        _exit(confine_to_data_root() == -1 ? 0 : 12);
    });
    EXPECT_EQ(exit_code(status), 0);
}

TEST(Identity, WithChrootTheRootBecomesTheDataDirectory) {
    if (getuid() != 0) GTEST_SKIP() << "chroot needs root";
    TempDir dir;
    dir.write("marker", "inside\n");
    IoGlobalsGuard guard;
    int status = run_in_child([&] {
        dochroot = 1;
        IoGlobalsGuard::set_data_dir(dir.path().c_str());
        if (confine_to_data_root() != 0) _exit(10);
        // The file was written as "marker" in the temporary directory; it can be read as "/marker"
        // only if that directory has become the root.
        _exit(read_file("/marker") == "inside\n" ? 0 : 11);
    });
    EXPECT_EQ(exit_code(status), 0);
}

}  // namespace
