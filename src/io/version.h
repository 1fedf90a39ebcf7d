// The server's name and version. The numbers come from the project version of the build
// (CMakeLists.txt), the one place they are set.
#pragma once

#if !defined(MENUD_VERSION_MAJOR) || !defined(MENUD_VERSION_MINOR) || !defined(MENUD_VERSION_PATCH)
#error "the build defines MENUD_VERSION_MAJOR, MENUD_VERSION_MINOR and MENUD_VERSION_PATCH"
#endif

constexpr const char* kServerName = "menud";
constexpr int kVersionMajor = MENUD_VERSION_MAJOR;
constexpr int kVersionMinor = MENUD_VERSION_MINOR;
constexpr int kPatchLevel = MENUD_VERSION_PATCH;
