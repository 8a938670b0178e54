// SPDX-License-Identifier: Apache-2.0
// Whole-file work made of the system's calls (FileSystem.h), the same on every system:
// reading a file whole, writing files that are on disk when the call returns, replacing
// a file so that it is either the old one or the new one after a crash, making a
// private directory with its parents, removing a tree.
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace os {

enum class ReadResult { Ok, Missing, Failed };

// A link in the file's place is not followed; a file longer than maxBytes is Failed.
[[nodiscard]] ReadResult ReadWholeFile(const std::string& path, std::string& out,
                                       std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
// Whether anything is at path (a link is not followed).
[[nodiscard]] bool PathExists(const std::string& path);
// Creates path (it must not exist; private) holding contents, synced to disk.
[[nodiscard]] bool WriteNewFileSynced(const std::string& path, const std::string& contents);
// Replaces path by a file holding contents: a new temporary file beside it under a
// name no one can foretell (TemporaryNameFor; made only where nothing is, a link there
// is not followed), synced, renamed over it, and the rename made durable. The
// temporaries of path that attempts cut short left go first; none stays when the
// call fails.
[[nodiscard]] bool ReplaceFileSynced(const std::string& path, const std::string& contents);
// Renames from over to and makes the rename durable (to's folder synced).
[[nodiscard]] bool RenameSynced(const std::string& from, const std::string& to);
// A fresh temporary name for path: path + ".tmp-" and 16 random hex digits; empty when
// the system gives no random bytes.
[[nodiscard]] std::string TemporaryNameFor(const std::string& path);
// Removes the temporaries of path that ReplaceFileSynced left when cut short (and the
// "path.tmp" earlier versions wrote).
void RemoveStaleTemporaries(const std::string& path);
// Writes contents over path in place (created if missing, private), synced: it needs no
// room beyond the file's own, but is not atomic.
[[nodiscard]] bool OverwriteFileSynced(const std::string& path, const std::string& contents);
// Appends contents to the existing file path, synced; a write cut short may leave part
// of it at the file's end.
[[nodiscard]] bool AppendFileSynced(const std::string& path, const std::string& contents);
// Makes the directory path, private, with the parents that are missing (private too, as
// the user's data folders are); an existing directory (or a link to one) is fine and
// narrowed when others could use it.
[[nodiscard]] bool MakeDirectories(const std::string& path);
// Removes path and everything under it; a missing path is fine. Links are removed, not
// followed.
void RemoveTree(const std::string& path);
// The folder path is in ("" for a bare name).
std::string ParentOf(const std::string& path);

}  // namespace os
