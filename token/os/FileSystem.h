// SPDX-License-Identifier: Apache-2.0
// The file system as the token library uses it, one implementation per system
// (posix/FileSystemPosix.cpp, win32/FileSystemWin32.cpp). Paths are 8-bit strings as the
// client keeps them (the ANSI code page on Windows, where '/' and '\' both separate).
// Every call reports failure by its result and none throws.
//
// Private: on Linux directories are made 0700 and files 0600, and a wider directory is
// narrowed. Windows has no mode bits: the client's folders live in the user's own
// profile, whose access list keeps other accounts out, and what is made there inherits it.
//
// Durable: File::Sync reaches the disk (fsync, FlushFileBuffers). On Linux a rename or a
// removal is made durable by syncing its directory; Windows cannot sync a folder, so
// there RenameOver asks the system to finish the rename on the disk before it returns
// (MOVEFILE_WRITE_THROUGH) and SyncDirectory only checks that the folder is there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace os {

enum class Kind { Missing, Regular, Directory, Other };  // Other: a link, a FIFO, a device...
enum class Links { Follow, DontFollow };

struct FileInfo {
    Kind kind = Kind::Missing;  // also when the path cannot be looked at
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;  // since 1970
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t id = 0;  // the inode; on Windows the file index
};

[[nodiscard]] FileInfo Inspect(const std::string& path, Links links);

// One open file, closed when it goes. A link in the file's place is never followed.
class File {
public:
    enum class Access {
        Read,
        CreateNew,  // a new private file; fails when something is there
        Overwrite,  // a private file, created or cut to nothing
        Append,     // an existing file, written at its end
    };

    [[nodiscard]] static File Open(const std::string& path, Access access);

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_handle != kClosed; }
    // After a failed Open: nothing was at the path.
    [[nodiscard]] bool WasMissing() const { return m_missing; }
    // The bytes read (0 at the end of the file), or -1.
    [[nodiscard]] std::int64_t Read(void* buffer, std::size_t size);
    [[nodiscard]] bool WriteAll(const void* data, std::size_t size);
    [[nodiscard]] bool Sync();
    // Closes now; false when the close fails (a delayed write error shows there).
    [[nodiscard]] bool Close();

private:
    static constexpr std::intptr_t kClosed = -1;  // neither a descriptor nor a handle
    explicit File(std::intptr_t handle) : m_handle(handle) {}

    std::intptr_t m_handle = kClosed;
    bool m_missing = false;
};

// Renames from over to (replacing a file there), durably on Windows (see above).
[[nodiscard]] bool RenameOver(const std::string& from, const std::string& to);
// True when no file is left at path (also when there was none).
bool RemoveFile(const std::string& path);
// Removes an empty directory.
bool RemoveEmptyDirectory(const std::string& path);
// Makes a private directory; an existing one (a link to one, with Links::Follow) is
// fine, and narrowed when others could use it.
[[nodiscard]] bool MakePrivateDirectory(const std::string& path, Links links);
// Makes an existing file private (0600); Windows: nothing to do.
[[nodiscard]] bool MakeFilePrivate(const std::string& path);
// Syncs a file that is not open here (another process may be writing it).
[[nodiscard]] bool SyncFile(const std::string& path);
[[nodiscard]] bool SyncDirectory(const std::string& path);

struct DirectoryEntry {
    std::string name;
    Kind kind = Kind::Other;  // links not followed
};
// The entries of a directory but "." and "..", in no order.
[[nodiscard]] bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& out);

struct DirectoryFile {
    std::string name;
    FileInfo info;  // as Inspect with Links::DontFollow tells it; Missing when it went meanwhile
};
// The same, each entry described as Inspect would: on Linux one look at each entry,
// relative to the open directory, instead of a walk down its whole path.
[[nodiscard]] bool ListDirectoryInfo(const std::string& path, std::vector<DirectoryFile>& out);
// The bytes free to an unprivileged writer on path's file system.
[[nodiscard]] bool FreeBytes(const std::string& path, std::uint64_t& out);

}  // namespace os
