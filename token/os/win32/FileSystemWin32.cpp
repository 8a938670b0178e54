// SPDX-License-Identifier: Apache-2.0
// The file system on Windows (token/os/FileSystem.h), through the kernel's ANSI calls.
// Files are opened sharing reading, writing and deletion with others, as the C runtime's
// files are: SoftHSM2 keeps its store files open while the library checks and copies
// them, and a journal replaced by a rename may be open for reading.
#include <windows.h>

#include <memory>
#include <utility>

#include "token/os/FileSystem.h"

namespace os {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// 100 ns ticks between 1601-01-01 (FILETIME) and 1970-01-01.
constexpr std::uint64_t kEpochTicks = 116444736000000000ULL;
// FILETIME counts 100 ns ticks, so 10,000,000 of them make one second.
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

// File keeps its handle as an integer; this turns it back into the HANDLE the kernel calls take.
HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// An open handle, closed when it goes (the one File::Open hands over is released).
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE handle) : m_handle(handle) {}
    ~OwnedHandle() {
        if (Valid()) CloseHandle(m_handle);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    [[nodiscard]] bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE Get() const { return m_handle; }
    // Leaves INVALID_HANDLE_VALUE behind, so the destructor closes nothing after ownership has
    // passed on.
    [[nodiscard]] HANDLE Release() { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }

private:
    HANDLE m_handle;
};

// A missing folder anywhere on the path counts as missing as well as a missing file.
bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The reparse test comes first, so a link to a folder that is not followed is Other, not
// Directory. When links are followed, the handle is the target's and so are its attributes.
Kind KindOf(DWORD attributes, Links links) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && links == Links::DontFollow) return Kind::Other;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Kind::Directory;
    return Kind::Regular;
}

// Opens path for access (0: its attributes only). A link in its place is opened itself
// unless links follow; folders open too.
HANDLE OpenPath(const std::string& path, DWORD access, DWORD disposition, Links links) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open a folder at all.
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
    if (links == Links::DontFollow) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    return CreateFileA(path.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
}

FileInfo InfoOf(const BY_HANDLE_FILE_INFORMATION& info, Links links) {
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime;
    // Times before 1970 are clamped to 0. Example: ticks = kEpochTicks + 15,000,000 gives
    // since1970 = 15,000,000, so mtimeSeconds = 1 and mtimeNanoseconds = 5,000,000 * 100 =
    // 500,000,000.
    const std::uint64_t since1970 = ticks > kEpochTicks ? ticks - kEpochTicks : 0;
    FileInfo out;
    out.kind = KindOf(info.dwFileAttributes, links);
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.mtimeSeconds = static_cast<std::int64_t>(since1970 / kTicksPerSecond);
    out.mtimeNanoseconds = static_cast<std::int64_t>(since1970 % kTicksPerSecond) * 100;
    // The file index identifies the file on its volume, so two names of one file give the same id.
    out.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return out;
}

}  // namespace

FileInfo Inspect(const std::string& path, Links links) {
    const OwnedHandle handle(OpenPath(path, 0, OPEN_EXISTING, links));
    // A path that cannot be opened, for any reason, gives the default FileInfo.
    if (!handle.Valid()) return {};
    // A device or a pipe under a file's name is none of the kinds a file system holds.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle.Get(), &info)) {
        FileInfo other;
        other.kind = Kind::Other;
        return other;
    }
    return InfoOf(info, links);
}

File File::Open(const std::string& path, Access access) {
    // Only Read asks for read access; every other access opens the file for writing only.
    const DWORD rights = access == Access::Read ? GENERIC_READ : GENERIC_WRITE;
    // CreateNew fails on an existing file, Read and Append need one, and the other accesses
    // (Overwrite) open it or create it. OPEN_ALWAYS does not truncate, which is why Overwrite cuts
    // the file below.
    const DWORD disposition = access == Access::CreateNew                          ? CREATE_NEW
                              : access == Access::Read || access == Access::Append ? OPEN_EXISTING
                                                                                   : OPEN_ALWAYS;
    // Not following links means a link in the file's place is opened itself, and is then refused
    // below as not Regular.
    OwnedHandle handle(OpenPath(path, rights, disposition, Links::DontFollow));
    if (!handle.Valid()) {
        File missing;
        // Read straight after the failed CreateFileA, before another call can change the last
        // error. This lets the caller tell an absent file from any other failure.
        missing.m_missing = IsMissingError(GetLastError());
        return missing;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // These failures return a File that is neither open nor missing; OwnedHandle closes the
    // handle.
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle.Get(), &info) ||
        KindOf(info.dwFileAttributes, Links::DontFollow) != Kind::Regular)
        return File();
    // Cut only now that it is known to be a file of its own, not a link's target.
    if (access == Access::Overwrite && !SetEndOfFile(handle.Get())) return File();
    if (access == Access::Append && !SetFilePointerEx(handle.Get(), LARGE_INTEGER{}, nullptr, FILE_END)) return File();
    // Ownership passes to File, so OwnedHandle's destructor leaves the handle open.
    return File(reinterpret_cast<std::intptr_t>(handle.Release()));
}

File::~File() {
    // Moved-from and closed files hold kClosed, so they close nothing here.
    if (IsOpen()) CloseHandle(Handle(m_handle));
}

File::File(File&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kClosed)), m_missing(std::exchange(other.m_missing, false)) {}

File& File::operator=(File&& other) noexcept {
    // Without this guard, a self-move would close the handle and then keep it.
    if (this == &other) return *this;
    if (IsOpen()) CloseHandle(Handle(m_handle));
    m_handle = std::exchange(other.m_handle, kClosed);
    m_missing = std::exchange(other.m_missing, false);
    return *this;
}

std::int64_t File::Read(void* buffer, std::size_t size) {
    DWORD got = 0;
    // ReadFile takes a DWORD count, so a larger request reads at most MAXDWORD bytes. A successful
    // read at the end of the file returns 0.
    const DWORD wanted = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!ReadFile(Handle(m_handle), buffer, wanted, &got, nullptr)) return -1;
    return got;
}

bool File::WriteAll(const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const std::size_t left = size - done;
        DWORD written = 0;
        const DWORD chunk = left > MAXDWORD ? MAXDWORD : static_cast<DWORD>(left);
        // A write that reports zero bytes counts as failure, so the loop cannot spin forever.
        if (!WriteFile(Handle(m_handle), bytes + done, chunk, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

bool File::Sync() { return FlushFileBuffers(Handle(m_handle)) != 0; }

// m_handle becomes kClosed before the call, so the destructor never closes it again, even when
// CloseHandle fails.
bool File::Close() { return CloseHandle(Handle(std::exchange(m_handle, kClosed))) != 0; }

bool RenameOver(const std::string& from, const std::string& to) {
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed to disk. An
    // existing target is replaced.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Removing a file that is already gone counts as success.
bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0 || IsMissingError(GetLastError()); }

// Fails on a folder that still holds entries.
bool RemoveEmptyDirectory(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

bool MakePrivateDirectory(const std::string& path, Links links) {
    // With no security attributes, the folder takes the access list its parent passes down;
    // nothing is set here.
    if (CreateDirectoryA(path.c_str(), nullptr)) return true;
    // An existing path is accepted only when it is a folder.
    return GetLastError() == ERROR_ALREADY_EXISTS && Inspect(path, links).kind == Kind::Directory;
}

// Nothing is changed: the file is only checked to be a regular file in its own place.
bool MakeFilePrivate(const std::string& path) { return Inspect(path, Links::DontFollow).kind == Kind::Regular; }

bool SyncFile(const std::string& path) {
    // FlushFileBuffers needs a handle with write access.
    const OwnedHandle handle(OpenPath(path, GENERIC_WRITE, OPEN_EXISTING, Links::DontFollow));
    return handle.Valid() && FlushFileBuffers(handle.Get()) != 0;
}

// No flush is made; the path is only checked to lead to a folder.
bool SyncDirectory(const std::string& path) { return Inspect(path, Links::Follow).kind == Kind::Directory; }

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>& out) {
    out.clear();
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    // Closes the search on every way out of this function.
    const std::unique_ptr<void, BOOL (*)(HANDLE)> closer(search, FindClose);
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        // Kinds come from the listing's attributes, so a link is Other and is never followed.
        out.push_back({name, KindOf(found.dwFileAttributes, Links::DontFollow)});
    } while (FindNextFileA(search, &found));
    // The loop ends when FindNextFileA fails. Only ERROR_NO_MORE_FILES means the whole folder was
    // read; any other error returns false with out partly filled.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool ListDirectoryInfo(const std::string& path, std::vector<DirectoryFile>& out) {
    out.clear();
    std::vector<DirectoryEntry> entries;
    if (!ListDirectory(path, entries)) return false;
    for (const DirectoryEntry& entry : entries)
        out.push_back({entry.name, Inspect(path + "\\" + entry.name, Links::DontFollow)});
    return true;
}

bool FreeBytes(const std::string& path, std::uint64_t& out) {
    ULARGE_INTEGER free{};
    // The free-bytes figure is the space available to the calling account, which quotas may make
    // smaller than the disk's total free space.
    if (!GetDiskFreeSpaceExA(path.c_str(), &free, nullptr, nullptr)) return false;
    out = free.QuadPart;
    return true;
}

}  // namespace os
