// Path safety and file openers.
//
// The r* openers take paths that come from clients or menus and confine them to the data
// tree through fixfile; the u* openers take paths the server chose itself, unchanged. Every
// descriptor, stream and directory they open is close-on-exec.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/unique_fd.h"

constexpr int kPathMax = 256;      // a path buffer of the short kind
constexpr int kLongPathMax = 512;  // a path buffer of the long kind
constexpr int kFixfileMax = 1024;  // a fixed path holds at most 1023 characters

// Names beginning with this are the converted copies of text documents that the server keeps
// beside them (and their temporary files). A copy holds what its document holds under
// another name, which access and protection patterns would not match: ropen and rfopen
// never open such a name for a client.
constexpr const char* kTextCopyPrefix = ".cache.text.";

struct FileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
struct DirCloser {
    void operator()(DIR* d) const {
        if (d != nullptr) ::closedir(d);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
using DirPtr = std::unique_ptr<DIR, DirCloser>;

// The directory stream of an open directory descriptor, which it takes over; none (the
// descriptor closed) when no stream can be made of it.
[[nodiscard]] DirPtr dir_of(UniqueFd fd);

// A path taken from a selector, anchored at the data root: a path without a leading "/"
// gets one ("etc" becomes "/etc", "" becomes "/"). Every client path passes this before it
// reaches an opener, so a relative name is never resolved against the working directory.
std::string anchor_client_path(const char* path);

// The path to hand to the system: with dochroot set, the cleaned path; without, Data_Dir
// followed by the cleaned path when that begins with "/" or is empty, else the cleaned
// (relative) path alone. A result that would not fit kFixfileMax gives "" (which no opener
// can open).
std::string fixfile(const char* path);
// As fixfile; false (and out untouched) when the result would not fit kFixfileMax.
[[nodiscard]] bool fixfile_checked(const char* path, std::string& out);

// Changes to the data root: "/" under chroot, Data_Dir without it (never the real "/").
[[nodiscard]] int chdir_data_root();

// Confined openers: the system calls on fixfile(path), same results. A path too long to fix
// fails with ENAMETOOLONG. ropen and rfopen refuse (EACCES) the data tree's password file
// "etc/passwd", however it is reached (links included), a name beginning with
// kTextCopyPrefix, and anything but a regular file or a directory (a named pipe, a device);
// ropen never waits in open. Without chroot every one
// of them also refuses (EACCES) what a symbolic link leads to outside the data directory, as
// a chroot would never reach it.
[[nodiscard]] UniqueFd ropen(const char* path, int flags, int mode = 0);
// ropen that also gives the status of the file it opened (status is untouched on failure).
[[nodiscard]] UniqueFd ropen(const char* path, int flags, int mode, struct stat* status);
[[nodiscard]] FilePtr rfopen(const char* path, const char* mode);
// ropen(name, flags, 0, status) for `name`, an entry of the current directory that the caller
// entered with rchdir (a scan), with fewer system calls. `kind` is the entry's type as the
// directory listed it (a dirent d_type). A regular file or a directory is opened without
// following a symbolic link, so it lies inside the tree when the directory does, and the
// confinement check on the opened descriptor is not needed; a link, a name with a "/", an
// entry of any other or unknown kind, or flags that write take ropen's way.
[[nodiscard]] UniqueFd ropen_entry(const char* name, unsigned char kind, int flags,
                                   struct stat* status);
// ropen_entry for `name`, an entry of the directory open as `dir` (a descriptor that an r*
// opener gave, so the directory lies inside the tree), which `path` names for ropen when the
// long way is taken.
[[nodiscard]] UniqueFd ropen_entry(int dir, const char* name, const char* path, unsigned char kind,
                                   int flags, struct stat* status);
[[nodiscard]] int rstat(const char* path, struct stat* status);
[[nodiscard]] DirPtr ropendir(const char* path);
// Opens the text copy at path (its name begins with kTextCopyPrefix, which ropen refuses)
// for reading, inside the tree as ropen would, without following a link in its last
// component and without waiting in open. The caller checks what it opened.
[[nodiscard]] UniqueFd ropen_text_copy(const char* path);
[[nodiscard]] int rchdir(const char* path);

// The openers keep the data directory open (close-on-exec) to look paths up beneath it. A
// caller that closes descriptors it did not open itself (a daemon closing every one) makes
// them forget it, so that a number reused for another file is never taken for it.
void forget_opener_descriptors();

// Unconfined openers for paths the server chose itself.
[[nodiscard]] UniqueFd uopen(const char* path, int flags, int mode = 0);
[[nodiscard]] FilePtr ufopen(const char* path, const char* mode);
[[nodiscard]] int ustat(const char* path, struct stat* status);
[[nodiscard]] DirPtr uopendir(const char* path);
[[nodiscard]] int uchdir(const char* path);

// 1: a directory (that access() also finds); 0: a regular file; -1: anything else.
int isadir(const char* path);

// Removes every double and single quote from s, in place.
void dequote1(char* s);
void dequote1(std::string& s);

// True when st is the data tree's password file "etc/passwd" (a menu never lists it).
bool is_data_tree_passwd(const struct stat& st);
