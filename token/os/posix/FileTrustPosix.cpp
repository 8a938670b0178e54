// SPDX-License-Identifier: Apache-2.0
// Whether a file may be believed, on Linux (token/os/FileTrust.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "token/os/DurableFiles.h"
#include "token/os/FileTrust.h"

namespace os {

namespace {

OwnershipCheck Refused(const std::string& path, std::string reason) {
    return {Ownership::Foreign, path, std::move(reason)};
}

// Group write is another account's write unless the group is root's own.
bool OthersMayWrite(const struct stat& info) {
    return (info.st_mode & S_IWOTH) != 0 || ((info.st_mode & S_IWGRP) != 0 && info.st_gid != 0);
}

// A file or folder that only the person (or, where root is allowed, root) can change.
OwnershipCheck CheckHeld(const std::string& path, const struct stat& info, bool rootToo) {
    const uid_t me = ::geteuid();
    if (info.st_uid != me && !(rootToo && info.st_uid == 0))
        return Refused(path, "owned by uid " + std::to_string(info.st_uid));
    if (OthersMayWrite(info)) return Refused(path, "writable by others");
    return {Ownership::Own, {}, {}};
}

std::string FolderOf(const std::string& path) {
    const std::string parent = ParentOf(path);
    return parent.empty() ? "." : parent;
}

// A folder open to all is safe only when it is sticky and the person's or root's: then
// no other account can replace what the person or root put in it (/tmp), and what is in
// it is checked in its own turn.
bool StickyAndHeld(const struct stat& info) {
    return S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0 && (info.st_uid == ::geteuid() || info.st_uid == 0);
}

// One step of a module's path, not following a link in its place: a link must be the
// person's or root's (whoever owns it may point it elsewhere), anything else held by them.
OwnershipCheck CheckStep(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Refused(path, "cannot be looked at");
    if (S_ISLNK(info.st_mode)) {
        if (info.st_uid == ::geteuid() || info.st_uid == 0) return {Ownership::Own, {}, {}};
        return Refused(path, "a link owned by uid " + std::to_string(info.st_uid));
    }
    if (StickyAndHeld(info)) return {Ownership::Own, {}, {}};
    return CheckHeld(path, info, true);
}

// path and every folder from the root down to it.
OwnershipCheck CheckEveryStep(const std::string& path) {
    OwnershipCheck step = CheckStep("/");
    for (std::size_t at = path.find('/', 1); !step.Foreign() && at != std::string::npos; at = path.find('/', at + 1))
        step = CheckStep(path.substr(0, at));
    return step.Foreign() ? step : CheckStep(path);
}

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::unique_ptr<char, decltype(&std::free)> here(::getcwd(nullptr, 0), &std::free);
    return here ? std::string(here.get()) + "/" + path : path;
}

}  // namespace

OwnershipCheck CheckOwnFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? OwnershipCheck{} : Refused(path, "cannot be looked at");
    if (S_ISLNK(info.st_mode)) return Refused(path, "a symbolic link");
    if (!S_ISREG(info.st_mode)) return Refused(path, "not a regular file");
    const OwnershipCheck file = CheckHeld(path, info, false);
    if (file.Foreign()) return file;
    const std::string folder = FolderOf(path);
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return Refused(folder, "cannot be looked at");
    return CheckHeld(folder, folderInfo, false);
}

OwnershipCheck CheckModuleFile(const std::string& path) {
    if (path.find('/') == std::string::npos) return {path.empty() ? Ownership::Missing : Ownership::Own, {}, {}};
    const std::string given = Absolute(path);
    struct stat info {};
    if (::stat(given.c_str(), &info) != 0)
        return errno == ENOENT ? OwnershipCheck{} : Refused(given, "cannot be looked at");
    const OwnershipCheck along = CheckEveryStep(given);
    if (along.Foreign()) return along;
    char resolved[PATH_MAX];
    if (::realpath(given.c_str(), resolved) == nullptr) return Refused(given, "cannot be resolved");
    if (::lstat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return Refused(resolved, "not a regular file");
    return CheckEveryStep(resolved);
}

}  // namespace os
