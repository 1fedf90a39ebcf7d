/*
 * Looks up whom a process is to serve as, confines it to the data root and switches its ids. The
 * lookups only fill an Identity and change nothing; take_identity applies it, so a caller can
 * confine the process between the two.
 */
#include "server/identity.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "io/debug.h"
#include "io/globals.h"
#include "io/openers.h"
#include "io/text.h"

namespace {

constexpr int kGroupsInitial = 32;

std::vector<gid_t> groups_of(const char* name, gid_t gid) {
    int n = kGroupsInitial;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // With too small an array getgrouplist returns -1 and puts the needed count in n: a user in 40
    // groups fails at 32, then fits.
    while (getgrouplist(name, gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<size_t>(n));
    }
    groups.resize(static_cast<size_t>(n));
    return groups;
}

}  // namespace

std::optional<Identity> identity_of_user(const char* name) {
    if (name == nullptr) return std::nullopt;
    struct passwd* pw = getpwnam(name);
    if (pw == nullptr) {
        Debugf("Couldn't find user '%s'\n", printable_text(name).c_str());
        return std::nullopt;
    }
    if (pw->pw_uid == 0) return std::nullopt;
    Identity id;
    id.name = name;
    id.uid = pw->pw_uid;
    id.gid = pw->pw_gid;
    id.groups = groups_of(name, pw->pw_gid);
    return id;
}

std::optional<Identity> default_identity() {
    if (!Gdefusername.has_value()) return std::nullopt;
    Identity id;
    id.name = Gdefusername.c_str();
    id.uid = Guid;
    id.gid = Ggid;
    id.groups = {Ggid};
    return id;
}

int take_identity(const Identity& id) {
    // The order matters: setuid comes last because it gives up the root rights the other two calls
    // need.
    if (setgroups(id.groups.size(), id.groups.data()) != 0) return -1;
    if (setgid(id.gid) != 0) return -1;
    if (setuid(id.uid) != 0) return -1;
    return 0;
}

int Setuid_username(const char* name) {
    if (getuid() != 0) return 0;
    std::optional<Identity> id = identity_of_user(name);
    if (!id || take_identity(*id) != 0) return 0;
    Debugf("Successfully changed user privs to '%s'\n", name);
    return 1;
}

int confine_to_data_root() {
    if (dochroot) {
        if (chroot(Data_Dir) != 0) return -1;
        // chroot does not move the working directory, which could still lie outside the new root.
        return uchdir("/");
    }
    return chdir_data_root();
}
