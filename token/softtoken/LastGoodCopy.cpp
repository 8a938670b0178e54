// SPDX-License-Identifier: Apache-2.0
// The last good copy of the embedded store (LastGoodCopy.h).
#include "token/softtoken/LastGoodCopy.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "token/os/DurableFiles.h"
#include "token/os/FileSystem.h"
#include "token/softtoken/StoreFileFormat.h"

namespace {

constexpr char kManifestName[] = "manifest";
constexpr char kManifestHeader[] = "keldar-last-good 1";
constexpr char kManifestEnd[] = "end";
// The copy of an empty file (SoftHSM2's lock files): nothing to write.
constexpr char kEmptyCopy[] = "-";

LastGoodCopy::StepHook g_stepHook = nullptr;

void Step(const char* step) {
    if (g_stepHook != nullptr) g_stepHook(step);
}

// "<token directory>/<file>", neither part empty, "." or "..".
bool SafeRelative(const std::string& relative) {
    const std::size_t slash = relative.find('/');
    if (slash == std::string::npos || relative.find('/', slash + 1) != std::string::npos) return false;
    for (const std::string& part : {relative.substr(0, slash), relative.substr(slash + 1)}) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

std::string TokenPart(const std::string& relative) { return relative.substr(0, relative.find('/')); }
std::string NamePart(const std::string& relative) { return relative.substr(relative.find('/') + 1); }

bool SameContents(const std::string& a, const std::string& b) {
    std::string first;
    std::string second;
    return os::ReadWholeFile(a, first) == os::ReadResult::Ok && os::ReadWholeFile(b, second) == os::ReadResult::Ok &&
           first == second;
}

}  // namespace

LastGoodCopy::LastGoodCopy(std::string dataDir) : m_dataDir(std::move(dataDir)) {}

void LastGoodCopy::SetStepHookForTest(StepHook hook) { g_stepHook = hook; }

bool LastGoodCopy::Exists() const {
    Manifest manifest;
    return LoadManifest(manifest);
}

bool LastGoodCopy::LoadManifest(Manifest& out) const {
    std::string text;
    if (os::ReadWholeFile(CopyDir() + "/" + kManifestName, text) != os::ReadResult::Ok) return false;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kManifestHeader) return false;
    if (!std::getline(in, line) || line.rfind("next ", 0) != 0) return false;
    Manifest manifest;
    manifest.next = std::strtoull(line.c_str() + 5, nullptr, 10);
    while (std::getline(in, line)) {
        if (line == kManifestEnd) {
            out = std::move(manifest);
            return true;
        }
        std::istringstream fields(line);
        Entry entry;
        int recent = 0;
        fields >> entry.copy >> recent >> entry.file.size >> entry.file.mtimeSeconds >> entry.file.mtimeNanoseconds >>
            entry.file.inode;
        if (!fields || fields.get() != ' ' || !std::getline(fields, entry.file.relative)) return false;
        if (!SafeRelative(entry.file.relative) || entry.copy.find('/') != std::string::npos) return false;
        entry.recent = recent != 0;
        manifest.entries.push_back(std::move(entry));
    }
    return false;  // no end line: not a whole manifest
}

bool LastGoodCopy::SaveManifest(const Manifest& manifest) const {
    std::ostringstream out;
    out << kManifestHeader << "\nnext " << manifest.next << "\n";
    for (const Entry& entry : manifest.entries) {
        const StoreFile& file = entry.file;
        out << entry.copy << ' ' << (entry.recent ? 1 : 0) << ' ' << file.size << ' ' << file.mtimeSeconds << ' '
            << file.mtimeNanoseconds << ' ' << file.inode << ' ' << file.relative << "\n";
    }
    out << kManifestEnd << "\n";
    return os::ReplaceFileSynced(CopyDir() + "/" + kManifestName, out.str());
}

// A store file is unchanged when the copy holds it with the same size and time (and
// the time was not too recent to trust), or with the same bytes.
bool LastGoodCopy::Unchanged(const Entry* previous, const StoreFile& file) const {
    if (previous == nullptr || previous->file.size != file.size) return false;
    if (file.size == 0 || (previous->file.SameStat(file) && !previous->recent)) return true;
    return SameContents(TokensDir() + "/" + file.relative, CopyDir() + "/" + previous->copy);
}

bool LastGoodCopy::CopyOf(const StoreFile& file, Manifest& next, std::string& why) const {
    std::string contents;
    if (os::ReadWholeFile(TokensDir() + "/" + file.relative, contents) != os::ReadResult::Ok) {
        why = "cannot read " + file.relative;
        return false;
    }
    if (!StoreFileComplete(NamePart(file.relative), contents)) {
        why = "damaged store file " + file.relative;
        return false;
    }
    if (contents.empty()) {
        next.entries.push_back({file, kEmptyCopy, file.Recent()});
        return true;
    }
    const std::string name = "b" + std::to_string(next.next++);
    const std::string path = CopyDir() + "/" + name;
    (void)os::RemoveFile(path);  // left by a copy cut short: no manifest names it
    Step("copy-file");
    if (!os::WriteNewFileSynced(path, contents)) {
        (void)os::RemoveFile(path);
        why = "cannot write the copy of " + file.relative;
        return false;
    }
    next.entries.push_back({file, name, file.Recent()});
    return true;
}

void LastGoodCopy::RemoveUnnamed(const Manifest& manifest) const {
    std::set<std::string> named;
    for (const Entry& entry : manifest.entries) named.insert(entry.copy);
    std::vector<os::DirectoryEntry> files;
    if (!os::ListDirectory(CopyDir(), files)) return;
    for (const os::DirectoryEntry& file : files) {
        const std::string path = CopyDir() + "/" + file.name;
        if (file.name == kManifestName || path == MarkerPath() || named.count(file.name) != 0) continue;
        (void)os::RemoveFile(path);
        Step("remove-old");
    }
}

bool LastGoodCopy::Refresh(std::string& why, std::vector<StoreFile>* current) {
    if (RestoreUnfinished()) {
        why = "a restore of the store is unfinished";
        return false;
    }
    std::vector<StoreFile> files;
    if (!ListStoreFiles(TokensDir(), files)) {
        why = "cannot list the store";
        return false;
    }
    if (!os::MakePrivateDirectory(CopyDir(), os::Links::DontFollow)) {
        why = "cannot make the copy's directory";
        return false;
    }
    Manifest previous;
    const bool hadCopy = LoadManifest(previous);
    std::map<std::string, const Entry*> byPath;
    for (const Entry& entry : previous.entries) byPath[entry.file.relative] = &entry;
    Manifest next;
    next.next = previous.next;
    bool changed = !hadCopy || files.size() != previous.entries.size();
    for (const StoreFile& file : files) {
        const auto found = byPath.find(file.relative);
        const Entry* before = found == byPath.end() ? nullptr : found->second;
        if (Unchanged(before, file)) {
            next.entries.push_back({file, before->copy, file.Recent()});
            changed = changed || before->recent != file.Recent() || !before->file.SameStat(file);
        } else if (!CopyOf(file, next, why)) {
            return false;
        } else {
            changed = true;
        }
    }
    if (current != nullptr) *current = files;
    if (!changed) return true;
    Step("write-manifest");
    // Renamed in beside the new copy files and synced with them in one directory sync.
    if (!SaveManifest(next)) {
        why = "cannot write the copy's manifest";
        return false;
    }
    Step("manifest-written");
    RemoveUnnamed(next);
    return true;
}

// Removes the store files the copy does not hold, and token directories it holds no
// file of.
void LastGoodCopy::RemoveUncopied(const Manifest& manifest) const {
    std::set<std::string> files;
    std::set<std::string> tokens;
    for (const Entry& entry : manifest.entries) {
        files.insert(entry.file.relative);
        tokens.insert(TokenPart(entry.file.relative));
    }
    std::vector<StoreFile> present;
    if (ListStoreFiles(TokensDir(), present)) {
        for (const StoreFile& file : present) {
            if (files.count(file.relative) == 0) (void)os::RemoveFile(TokensDir() + "/" + file.relative);
        }
    }
    std::vector<os::DirectoryEntry> entries;
    if (!os::ListDirectory(TokensDir(), entries)) return;
    for (const os::DirectoryEntry& token : entries) {
        if (tokens.count(token.name) == 0) os::RemoveTree(TokensDir() + "/" + token.name);
    }
}

bool LastGoodCopy::PutBack(const Entry& entry, std::string& why) const {
    const std::string path = TokensDir() + "/" + entry.file.relative;
    std::string wanted;
    std::string present;
    if (entry.copy != kEmptyCopy && os::ReadWholeFile(CopyDir() + "/" + entry.copy, wanted) != os::ReadResult::Ok) {
        why = "the copy of " + entry.file.relative + " cannot be read";
        return false;
    }
    if (os::ReadWholeFile(path, present) == os::ReadResult::Ok && present == wanted) return true;
    // In place: the marker makes a restore cut short start again, and a full disk has
    // room for the file where it was, not for a second one beside it.
    const std::string directory = TokensDir() + "/" + TokenPart(entry.file.relative);
    if (!os::MakePrivateDirectory(directory, os::Links::DontFollow) || !os::OverwriteFileSynced(path, wanted) ||
        !os::SyncDirectory(directory)) {
        why = "cannot put back " + entry.file.relative;
        return false;
    }
    Step("restore-file");
    return true;
}

bool LastGoodCopy::Restore(std::string& why) {
    Manifest manifest;
    if (!LoadManifest(manifest)) {
        why = "there is no last good copy";
        return false;
    }
    if (!os::PathExists(MarkerPath()) && (!os::WriteNewFileSynced(MarkerPath(), {}) || !os::SyncDirectory(CopyDir()))) {
        why = "cannot mark the restore";
        return false;
    }
    Step("restore-marked");
    RemoveUncopied(manifest);
    Step("restore-removed");
    for (const Entry& entry : manifest.entries) {
        if (!PutBack(entry, why)) return false;
    }
    if (!os::SyncDirectory(TokensDir()) || !os::RemoveFile(MarkerPath()) || !os::SyncDirectory(CopyDir())) {
        why = "cannot finish the restore";
        return false;
    }
    return true;
}

bool LastGoodCopy::RestoreUnfinished() const { return os::PathExists(MarkerPath()); }
