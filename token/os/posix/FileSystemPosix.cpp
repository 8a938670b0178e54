// SPDX-License-Identifier: Apache-2.0
// The file system on Linux (token/os/FileSystem.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

#include "token/os/FileSystem.h"

namespace os {

namespace {

// Neither mode gives the group or others any access; the same values are used when creating and
// when MakePrivateDirectory checks an existing directory's bits.
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

// File keeps the descriptor widened to intptr_t, and this narrows it back, so kClosed (-1) stays
// -1.
int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// Links, FIFOs, sockets and devices all become Other; after lstat a link is Other, after stat it
// has its target's kind.
Kind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return Kind::Regular;
    if (S_ISDIR(mode)) return Kind::Directory;
    return Kind::Other;
}

// CreateNew fails with EEXIST on any existing entry, even a dangling link; Append has no O_CREAT,
// so a missing file fails with ENOENT and shows as WasMissing.
int FlagsFor(File::Access access) {
    switch (access) {
        case File::Access::Read:
            return O_RDONLY;
        case File::Access::CreateNew:
            return O_WRONLY | O_CREAT | O_EXCL;
        case File::Access::Overwrite:
            return O_WRONLY | O_CREAT | O_TRUNC;
        case File::Access::Append:
            return O_WRONLY | O_APPEND;
    }
    // Reached only for a value outside the enum; reading is the least harmful default.
    return O_RDONLY;
}

FileInfo InfoOf(const struct stat& info) {
    return {KindOf(info.st_mode), static_cast<std::uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
            static_cast<std::uint64_t>(info.st_ino)};
}

// An entry of an open directory, not following a link.
FileInfo InspectAt(DIR* directory, const char* name) {
    struct stat info {};
    // On failure, for example an entry removed between readdir and here, the default FileInfo with
    // kind Missing is returned.
    if (::fstatat(::dirfd(directory), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return InfoOf(info);
}

// The kind the directory entry tells, else a look at the entry itself.
Kind KindOf(DIR* directory, const dirent& entry) {
    // Only DT_UNKNOWN, which some file systems always report, pays for an fstatat; DT_LNK and the
    // rest are Other, since links are not followed.
    switch (entry.d_type) {
        case DT_REG:
            return Kind::Regular;
        case DT_DIR:
            return Kind::Directory;
        case DT_UNKNOWN:
            return InspectAt(directory, entry.d_name).kind;
        default:
            return Kind::Other;
    }
}

// Only "." and ".." match: "..a" fails the name[2] test and ".x" fails name[1], so both are
// listed.
bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Opens path read-only and fsyncs it: a file or a directory.
bool SyncPath(const std::string& path, int flags) {
    // Callers pass O_NOFOLLOW for files, so a link at path fails the open, or O_DIRECTORY for
    // folders; both fsync and close must succeed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

}  // namespace

FileInfo Inspect(const std::string& path, Links links) {
    struct stat info {};
    // Any failure, whether missing, no permission or a bad path, gives kind Missing.
    const int got = links == Links::Follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (got != 0) return {};
    return InfoOf(info);
}

File File::Open(const std::string& path, Access access) {
    // The mode is used only when O_CREAT makes the file; O_NOFOLLOW makes a link as the last
    // component fail the open.
    const int fd = ::open(path.c_str(), FlagsFor(access) | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    File file(fd);
    if (fd < 0) {
        // errno is read straight after open, before any other call can change it.
        file.m_missing = errno == ENOENT;
        return file;
    }
    // The mode asked at creation is cut by the umask; a private file is exactly 0600.
    if ((access == Access::CreateNew || access == Access::Overwrite) && ::fchmod(fd, kFileMode) != 0) return File();
    return file;
}

File::~File() {
    if (IsOpen()) (void)::close(Descriptor(m_handle));
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kClosed)), m_missing(std::exchange(other.m_missing, false)) {}

File& File::operator=(File&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep it.
    if (this == &other) return *this;
    // A close error is lost here; a caller needing it calls Close first.
    if (IsOpen()) (void)::close(Descriptor(m_handle));
    m_handle = std::exchange(other.m_handle, kClosed);
    m_missing = std::exchange(other.m_missing, false);
    return *this;
}

std::int64_t File::Read(void* buffer, std::size_t size) {
    for (;;) {
        // Only EINTR is retried; a short read is returned as it is.
        const ssize_t got = ::read(Descriptor(m_handle), buffer, size);
        if (got < 0 && errno == EINTR) continue;
        return got;
    }
}

bool File::WriteAll(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        // A short write goes on from done: with size 10 and 4 written, the next call writes 6 from
        // bytes+4; a result of 0 fails rather than looping forever.
        const ssize_t written = ::write(Descriptor(m_handle), bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool File::Sync() { return ::fsync(Descriptor(m_handle)) == 0; }

// The handle is marked closed first, so the destructor never closes it again; on an already closed
// File, close(-1) fails and this returns false.
bool File::Close() { return ::close(Descriptor(std::exchange(m_handle, kClosed))) == 0; }

bool RenameOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

// A file that was already gone counts as removed.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool RemoveEmptyDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool MakePrivateDirectory(const std::string& path, Links links) {
    if (::mkdir(path.c_str(), kDirectoryMode) == 0) return true;
    if (errno != EEXIST) return false;
    // With Links::DontFollow a link to a directory is Other and refused.
    const FileInfo info = Inspect(path, links);
    if (info.kind != Kind::Directory) return false;
    struct stat mode {};
    if (::stat(path.c_str(), &mode) != 0) return false;
    // Only the permission bits are compared, so 0750 is narrowed to 0700.
    return (mode.st_mode & 0777) == kDirectoryMode || ::chmod(path.c_str(), kDirectoryMode) == 0;
}

bool MakeFilePrivate(const std::string& path) { return ::chmod(path.c_str(), kFileMode) == 0; }

bool SyncFile(const std::string& path) { return SyncPath(path, O_NOFOLLOW); }

bool SyncDirectory(const std::string& path) { return SyncPath(path, O_DIRECTORY); }

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& out) {
    out.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        out.push_back({entry->d_name, KindOf(dir.get(), *entry)});
    }
    return true;
}

bool ListDirectoryInfo(const std::string& path, std::vector<DirectoryFile>& out) {
    out.clear();
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsDotOrDotDot(entry->d_name)) continue;
        out.push_back({entry->d_name, InspectAt(dir.get(), entry->d_name)});
    }
    return true;
}

bool FreeBytes(const std::string& path, std::uint64_t& out) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return false;
    // f_bavail counts blocks free to unprivileged writers in f_frsize units: 1000 blocks of 4096
    // bytes give 4096000.
    out = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

}  // namespace os
