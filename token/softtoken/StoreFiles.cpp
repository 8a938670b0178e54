// SPDX-License-Identifier: Apache-2.0
// File helpers for the embedded store (StoreFiles.h).
#include "token/softtoken/StoreFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
// File times come from a clock that ticks every few milliseconds (at most 10 ms).
constexpr std::int64_t kFineWindow = 50'000'000;
constexpr std::int64_t kCoarseWindow = 2 * kNanosecondsPerSecond;

// An open file descriptor, closed when it goes.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    [[nodiscard]] int Fd() const { return m_fd; }
    [[nodiscard]] bool Valid() const { return m_fd >= 0; }
    // Closes now, reporting what close reports (a delayed write error shows there).
    [[nodiscard]] bool Close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    int m_fd;
};

bool WriteAll(int fd, const std::string& contents) {
    std::size_t done = 0;
    while (done < contents.size()) {
        const ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

bool StatFile(const std::filesystem::path& path, const std::string& relative, StoreFile& out) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    out.relative = relative;
    out.size = static_cast<std::uint64_t>(info.st_size);
    out.mtimeSeconds = info.st_mtim.tv_sec;
    out.mtimeNanoseconds = info.st_mtim.tv_nsec;
    out.inode = info.st_ino;
    return true;
}

}  // namespace

bool StoreFile::SameStat(const StoreFile& other) const {
    return size == other.size && mtimeSeconds == other.mtimeSeconds && mtimeNanoseconds == other.mtimeNanoseconds &&
           inode == other.inode;
}

bool StoreFile::Recent() const {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t age = (now.tv_sec - mtimeSeconds) * kNanosecondsPerSecond + (now.tv_nsec - mtimeNanoseconds);
    // A file system that keeps whole seconds only ticks by seconds.
    return age < (mtimeNanoseconds == 0 ? kCoarseWindow : kFineWindow);
}

bool ListStoreFiles(const std::string& tokensDir, std::vector<StoreFile>& out) {
    out.clear();
    std::error_code error;
    std::filesystem::directory_iterator tokens(tokensDir, error);
    if (error) return false;
    for (const auto& token : tokens) {
        if (!token.is_directory(error) || token.is_symlink(error)) continue;
        std::filesystem::directory_iterator files(token.path(), error);
        if (error) return false;
        for (const auto& file : files) {
            StoreFile entry;
            const std::string relative = token.path().filename().string() + "/" + file.path().filename().string();
            if (StatFile(file.path(), relative, entry)) out.push_back(std::move(entry));
        }
    }
    std::sort(out.begin(), out.end(), [](const StoreFile& a, const StoreFile& b) { return a.relative < b.relative; });
    return true;
}

bool HasTokenDirectory(const std::string& tokensDir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tokensDir, error)) {
        if (entry.is_directory(error) && !entry.is_symlink(error)) return true;
    }
    return false;
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.Valid()) return false;
    out.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(file.Fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteNewFileSynced(const std::string& path, const std::string& contents) {
    OpenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.Valid()) return false;
    const bool written = WriteAll(file.Fd(), contents) && ::fsync(file.Fd()) == 0;
    return file.Close() && written;
}

bool ReplaceFileSynced(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".tmp";
    (void)::unlink(temporary.c_str());
    if (!WriteNewFileSynced(temporary, contents)) {
        (void)::unlink(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return false;
    return SyncPath(ParentOf(path));
}

bool OverwriteFileSynced(const std::string& path, const std::string& contents) {
    OpenFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.Valid()) return false;
    const bool written = WriteAll(file.Fd(), contents) && ::fsync(file.Fd()) == 0;
    return file.Close() && written;
}

bool SyncPath(const std::string& path) {
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.Valid()) return false;
    const bool synced = ::fsync(file.Fd()) == 0;
    return file.Close() && synced;
}

bool MakeStoreDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    struct stat info {};
    return errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void RemoveTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

bool FreeBytes(const std::string& path, std::uint64_t& out) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return false;
    out = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}
