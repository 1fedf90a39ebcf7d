// Confinement and identity of a serving process. The process is confined first (chroot, or
// the data root as its working directory), then takes on its identity: the supplementary
// groups, then the group, then the user, each call checked.
//
// Users are looked up before chroot: inside it the password and group databases (and the
// libraries that read them) would come from the data tree.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct Identity {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // the supplementary groups to set
};

// The identity of the password-database user `name` with all its groups; none when there is
// no such user or its user id is 0 (a login never becomes the super-user).
std::optional<Identity> identity_of_user(const char* name);
// The -u identity (Guid, Ggid, with that group alone as supplementary group); none without -u.
std::optional<Identity> default_identity();

// setgroups, setgid, setuid. 0, or -1 when a call failed.
[[nodiscard]] int take_identity(const Identity& id);

// Takes on the identity of the user `name` when running as root. 1 when the process now runs
// as that user; 0 when nothing was changed (not root, no such user, or a user whose id is 0)
// or a change failed.
[[nodiscard]] int Setuid_username(const char* name);

// chroot to Data_Dir and change to "/" when dochroot is set; else change to Data_Dir.
// 0, or -1 when the data root cannot be entered.
[[nodiscard]] int confine_to_data_root();
