// SPDX-License-Identifier: Apache-2.0
// Whole-file work (DurableFiles.h).
#include "token/os/DurableFiles.h"

#include <vector>

#include "token/os/FileSystem.h"
#include "token/os/System.h"

namespace os {

namespace {

// A temporary name is the path followed by ".tmp-" and 16 lowercase hex digits made from 8 random
// bytes.
constexpr char kTemporaryMark[] = ".tmp-";
constexpr std::size_t kTemporaryDigits = 16;
// A temporary file beside path, tried again under another name when one is there.
constexpr int kTemporaryAttempts = 4;

// The part of path after its folder.
std::string NameOf(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathSeparators());
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A bare name gives ".", so ListDirectory and SyncDirectory act on the current folder rather than
// on an empty path.
std::string FolderOf(const std::string& path) {
    const std::string parent = ParentOf(path);
    return parent.empty() ? "." : parent;
}

// Only lowercase digits match, mirroring the table in TemporaryNameFor. Callers check the length
// separately.
bool IsHexDigits(const std::string& text) { return text.find_first_not_of("0123456789abcdef") == std::string::npos; }

// The file is closed even after a failed write or sync. The call succeeds only when writing,
// syncing and closing all succeed.
bool WriteSynced(const std::string& path, File::Access access, const std::string& contents) {
    File file = File::Open(path, access);
    if (!file.IsOpen()) return false;
    const bool written = file.WriteAll(contents.data(), contents.size()) && file.Sync();
    return file.Close() && written;
}

}  // namespace

// The size limit is checked after each append, so a file of exactly maxBytes reads Ok and one byte
// more fails. On failure, out may keep a partial read.
ReadResult ReadWholeFile(const std::string& path, std::string& out, std::size_t maxBytes) {
    File file = File::Open(path, File::Access::Read);
    if (!file.IsOpen()) return file.WasMissing() ? ReadResult::Missing : ReadResult::Failed;
    out.clear();
    char buffer[16384];
    for (;;) {
        const std::int64_t got = file.Read(buffer, sizeof buffer);
        if (got < 0) return ReadResult::Failed;
        if (got == 0) return ReadResult::Ok;
        out.append(buffer, static_cast<std::size_t>(got));
        if (out.size() > maxBytes) return ReadResult::Failed;
    }
}

// Links are not followed, so a dangling link still counts as existing and its name is not reused.
bool PathExists(const std::string& path) { return Inspect(path, Links::DontFollow).kind != Kind::Missing; }

bool WriteNewFileSynced(const std::string& path, const std::string& contents) {
    return WriteSynced(path, File::Access::CreateNew, contents);
}

// An empty result means the random bytes could not be had. ReplaceFileSynced treats that as
// failure.
std::string TemporaryNameFor(const std::string& path) {
    unsigned char random[kTemporaryDigits / 2];
    if (!RandomBytes(random, sizeof random)) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name = path + kTemporaryMark;
    for (const unsigned char byte : random) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0x0F];
    }
    return name;
}

// This removes "name.tmp" and "name.tmp-" plus exactly 16 hex digits beside path. For "store.db",
// "store.db.tmp-00ff00ff00ff00ff" goes, while "store.db.tmp-x" and any directory stay.
void RemoveStaleTemporaries(const std::string& path) {
    const std::string name = NameOf(path);
    const std::string earlier = name + ".tmp";
    const std::string prefix = name + kTemporaryMark;
    std::vector<DirectoryEntry> entries;
    if (!ListDirectory(FolderOf(path), entries)) return;
    for (const DirectoryEntry& entry : entries) {
        const bool stale = entry.name == earlier || (entry.name.size() == prefix.size() + kTemporaryDigits &&
                                                     entry.name.compare(0, prefix.size(), prefix) == 0 &&
                                                     IsHexDigits(entry.name.substr(prefix.size())));
        if (stale && entry.kind != Kind::Directory) (void)RemoveFile(JoinPath(FolderOf(path), entry.name));
    }
}

// Syncing the target's folder makes the rename itself survive a crash, not just the file's
// contents.
bool RenameSynced(const std::string& from, const std::string& to) {
    return RenameOver(from, to) && SyncDirectory(FolderOf(to));
}

bool ReplaceFileSynced(const std::string& path, const std::string& contents) {
    RemoveStaleTemporaries(path);
    std::string temporary;
    // A file under a random name is someone else's: it is left alone and another name tried.
    for (int attempt = 0; attempt < kTemporaryAttempts && (temporary.empty() || PathExists(temporary)); ++attempt)
        temporary = TemporaryNameFor(path);
    // This point is reached after four names already taken, or with no randomness. It returns
    // false with nothing written.
    if (temporary.empty() || PathExists(temporary)) return false;
    // CreateNew refuses a file that appears after the check, so another file is never overwritten.
    // On any failure the temporary is removed and path keeps its old contents.
    if (!WriteNewFileSynced(temporary, contents) || !RenameOver(temporary, path)) {
        (void)RemoveFile(temporary);
        return false;
    }
    // A false result here still leaves the new contents in place; only the rename's durability is
    // in doubt.
    return SyncDirectory(FolderOf(path));
}

bool OverwriteFileSynced(const std::string& path, const std::string& contents) {
    return WriteSynced(path, File::Access::Overwrite, contents);
}

bool AppendFileSynced(const std::string& path, const std::string& contents) {
    return WriteSynced(path, File::Access::Append, contents);
}

// For "/a/b/c", the separators at 2 and 4 give the parents "/a" and "/a/b", and then "/a/b/c"
// itself is made. Starting the search at index 1 skips a leading "/". Failures on parents are
// ignored, and only the last directory's result is returned.
bool MakeDirectories(const std::string& path) {
    // From the first separator after the root ("/", "C:\"): the parents one by one.
    for (std::size_t at = path.find_first_of(PathSeparators(), 1); at != std::string::npos;
         at = path.find_first_of(PathSeparators(), at + 1)) {
        const std::string parent = path.substr(0, at);
        if (Inspect(parent, Links::Follow).kind == Kind::Missing) (void)MakePrivateDirectory(parent, Links::Follow);
    }
    return MakePrivateDirectory(path, Links::Follow);
}

// Links are not followed, so a link to a directory is removed as a file rather than descended
// into. Errors are ignored throughout, and the directory is removed only if it ends up empty.
void RemoveTree(const std::string& path) {
    const FileInfo info = Inspect(path, Links::DontFollow);
    if (info.kind == Kind::Missing) return;
    if (info.kind != Kind::Directory) {
        (void)RemoveFile(path);
        return;
    }
    std::vector<DirectoryEntry> entries;
    if (ListDirectory(path, entries)) {
        for (const DirectoryEntry& entry : entries) RemoveTree(path + "/" + entry.name);
    }
    (void)RemoveEmptyDirectory(path);
}

// The root separator is kept: "/x" gives "/", "a/b" gives "a", and "x" gives an empty string.
std::string ParentOf(const std::string& path) {
    const std::size_t separator = path.find_last_of(PathSeparators());
    if (separator == std::string::npos) return {};
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

}  // namespace os
