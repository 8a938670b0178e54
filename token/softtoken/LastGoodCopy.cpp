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
#include "token/os/FileTrust.h"
#include "token/softtoken/CopyManifest.h"
#include "token/softtoken/RefusedFile.h"
#include "token/softtoken/StoreFileFormat.h"

namespace {

constexpr char kManifestName[] = "manifest";
// The copy of an empty file (SoftHSM2's lock files): nothing to write.
constexpr char kEmptyCopy[] = "-";

LastGoodCopy::StepHook g_stepHook = nullptr;

void Step(const char* step) {
    if (g_stepHook != nullptr) g_stepHook(step);
}

bool SameContents(const std::string& a, const std::string& b) {
    std::string first;
    std::string second;
    return os::ReadWholeFile(a, first) == os::ReadResult::Ok && os::ReadWholeFile(b, second) == os::ReadResult::Ok &&
           first == second;
}

// The same file, unchanged: a manifest is replaced by a rename (another inode) or grows.
bool SameFile(const os::FileInfo& a, const os::FileInfo& b) {
    return a.kind == os::Kind::Regular && b.kind == os::Kind::Regular && a.id == b.id && a.size == b.size &&
           a.mtimeSeconds == b.mtimeSeconds && a.mtimeNanoseconds == b.mtimeNanoseconds;
}

}  // namespace

LastGoodCopy::LastGoodCopy(std::string dataDir) : m_dataDir(std::move(dataDir)) {}

void LastGoodCopy::SetStepHookForTest(StepHook hook) { g_stepHook = hook; }

std::string LastGoodCopy::ManifestPath() const { return CopyDir() + "/" + kManifestName; }

std::string LastGoodCopy::RefusedText() const {
    for (const std::string& path : {ManifestPath(), MarkerPath()}) {
        const os::OwnershipCheck check = os::CheckOwnFile(path);
        if (check.Foreign())
            return RefusedFileText("O arquivo da \xFAltima c\xF3pia em bom estado do token embutido", path, check) +
                   " Enquanto isso, o token n\xE3o pode ser alterado.";
    }
    return {};
}

bool LastGoodCopy::Exists() const {
    Manifest manifest;
    return LoadManifest(manifest);
}

bool LastGoodCopy::LoadManifest(Manifest& out, std::size_t* wholeBytes, bool* cutShort) const {
    std::string text;
    if (os::ReadWholeFile(ManifestPath(), text) != os::ReadResult::Ok) return false;
    std::size_t readBytes = 0;
    if (!ParseCopyManifest(text, out, wholeBytes, &readBytes)) return false;
    if (cutShort != nullptr) *cutShort = readBytes != text.size();
    return true;
}

// Whether the manifest on disk is still the one this object last read or wrote; when it
// is not, it is read again (hadCopy: there is a whole one).
bool LastGoodCopy::CurrentManifest(bool& hadCopy) {
    const os::FileInfo now = os::Inspect(ManifestPath(), os::Links::DontFollow);
    if (m_known && SameFile(now, m_manifestFile)) {
        hadCopy = true;
        return true;
    }
    Manifest loaded;
    std::size_t wholeBytes = 0;
    bool cutShort = false;
    hadCopy = LoadManifest(loaded, &wholeBytes, &cutShort);
    m_manifest = hadCopy ? std::move(loaded) : Manifest{};
    m_known = hadCopy;
    m_manifestFile = now;
    m_wholeBytes = wholeBytes;
    // A section cut short stays in the file: nothing may be added after it.
    m_wholeNext = !hadCopy || cutShort;
    return false;
}

bool LastGoodCopy::SaveWhole() {
    const std::string text = WholeManifestText(m_manifest);
    // Renamed in beside the new copy files and synced with them in one directory sync.
    if (!os::ReplaceFileSynced(ManifestPath(), text)) return false;
    m_wholeBytes = text.size();
    m_wholeNext = false;
    return true;
}

bool LastGoodCopy::SaveChanges(const Changes& changes, bool& whole) {
    for (const Entry& entry : changes.put) m_manifest.entries[entry.file.relative] = entry;
    for (const std::string& path : changes.gone) m_manifest.entries.erase(path);
    const std::string section = ChangeSectionText(m_manifest.next, changes.put, changes.gone);
    // Rewritten whole once the sections weigh as much as the manifest they follow.
    whole = m_wholeNext || m_manifestFile.size + section.size() > 2 * m_wholeBytes;
    bool saved = false;
    if (whole) {
        saved = SaveWhole();
    } else {
        // The new copy files' names must be on disk before a manifest that names them.
        saved = (!changes.newCopies || os::SyncDirectory(CopyDir())) && os::AppendFileSynced(ManifestPath(), section);
    }
    m_manifestFile = os::Inspect(ManifestPath(), os::Links::DontFollow);
    m_known = saved;
    return saved;
}

// A store file is unchanged when the copy holds it with the same size and time (and
// the time was not too recent to trust), or with the same bytes.
bool LastGoodCopy::Unchanged(const Entry* previous, const StoreFile& file) const {
    if (previous == nullptr || previous->file.size != file.size) return false;
    if (file.size == 0 || (previous->file.SameStat(file) && !previous->recent)) return true;
    return SameContents(TokensDir() + "/" + file.relative, CopyDir() + "/" + previous->copy);
}

bool LastGoodCopy::CopyOf(const StoreFile& file, Entry& out, std::string& why) {
    std::string contents;
    if (os::ReadWholeFile(TokensDir() + "/" + file.relative, contents) != os::ReadResult::Ok) {
        why = "cannot read " + file.relative;
        return false;
    }
    if (!StoreFileComplete(FileNameOf(file.relative), contents)) {
        why = "damaged store file " + file.relative;
        return false;
    }
    if (contents.empty()) {
        out = {file, kEmptyCopy, file.Recent()};
        return true;
    }
    const std::string name = "b" + std::to_string(m_manifest.next++);
    const std::string path = CopyDir() + "/" + name;
    (void)os::RemoveFile(path);  // left by a copy cut short: no manifest names it
    Step("copy-file");
    if (!os::WriteNewFileSynced(path, contents)) {
        (void)os::RemoveFile(path);
        why = "cannot write the copy of " + file.relative;
        return false;
    }
    out = {file, name, file.Recent()};
    return true;
}

// What the copy must change for the store file at path (file: as it is now, or null
// when it is gone).
bool LastGoodCopy::Look(const std::string& path, const StoreFile* file, Changes& changes, std::string& why) {
    const auto at = m_manifest.entries.find(path);
    const Entry* before = at == m_manifest.entries.end() ? nullptr : &at->second;
    if (file == nullptr) {
        if (before == nullptr) return true;
        changes.gone.push_back(path);
        if (before->copy != kEmptyCopy) changes.unnamed.push_back(before->copy);
        return true;
    }
    if (Unchanged(before, *file)) {
        // An empty file's copy is no file at all: its times need no keeping (SoftHSM2
        // touches its lock files whenever it loads).
        if (file->size != 0 && (before->recent != file->Recent() || !before->file.SameStat(*file)))
            changes.put.push_back({*file, before->copy, file->Recent()});
        return true;
    }
    Entry entry;
    if (!CopyOf(*file, entry, why)) return false;
    changes.newCopies = changes.newCopies || entry.copy != kEmptyCopy;
    if (before != nullptr && before->copy != kEmptyCopy) changes.unnamed.push_back(before->copy);
    changes.put.push_back(std::move(entry));
    return true;
}

void LastGoodCopy::RemoveUnnamed() const {
    std::set<std::string> named;
    for (const auto& [path, entry] : m_manifest.entries) named.insert(entry.copy);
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
    std::vector<StoreFile> files;
    if (!ListStoreFiles(TokensDir(), files)) {
        why = "cannot list the store";
        return false;
    }
    FilesByPath byPath;
    for (const StoreFile& file : files) byPath.emplace_hint(byPath.end(), file.relative, file);
    if (!Take(byPath, nullptr, why)) return false;
    if (current != nullptr) *current = std::move(files);
    return true;
}

std::set<std::string> LastGoodCopy::Vouched(const std::vector<StoreFile>& files) {
    std::set<std::string> vouched;
    bool hadCopy = false;
    (void)CurrentManifest(hadCopy);
    for (const StoreFile& file : files) {
        const auto at = m_manifest.entries.find(file.relative);
        if (at != m_manifest.entries.end() && !at->second.recent && at->second.file.SameStat(file))
            vouched.insert(vouched.end(), file.relative);
    }
    return vouched;
}

bool LastGoodCopy::RefreshChanged(const FilesByPath& files, const std::set<std::string>* changed, std::string& why) {
    return Take(files, changed, why);
}

bool LastGoodCopy::Take(const FilesByPath& files, const std::set<std::string>* changed, std::string& why) {
    if (!RefusedText().empty()) {
        why = "the last good copy is not the person's own";
        return false;
    }
    if (RestoreUnfinished()) {
        why = "a restore of the store is unfinished";
        return false;
    }
    if (!os::MakePrivateDirectory(CopyDir(), os::Links::DontFollow)) {
        why = "cannot make the copy's directory";
        return false;
    }
    bool hadCopy = false;
    std::set<std::string> every;
    // What changed since this object's last copy says nothing about a manifest it did
    // not write: then every file is looked at.
    if (!CurrentManifest(hadCopy) || changed == nullptr) {
        for (const auto& [path, file] : files) every.insert(every.end(), path);
        for (const auto& [path, entry] : m_manifest.entries) every.insert(path);
        changed = &every;
    }
    Changes changes;
    for (const std::string& path : *changed) {
        const auto at = files.find(path);
        if (!Look(path, at == files.end() ? nullptr : &at->second, changes, why)) {
            m_known = false;  // the copy files it took may be numbered again
            return false;
        }
    }
    if (hadCopy && changes.put.empty() && changes.gone.empty()) return true;
    Step("write-manifest");
    bool whole = false;
    if (!SaveChanges(changes, whole)) {
        why = "cannot write the copy's manifest";
        return false;
    }
    Step("manifest-written");
    if (whole) {
        RemoveUnnamed();
        return true;
    }
    for (const std::string& name : changes.unnamed) {
        (void)os::RemoveFile(CopyDir() + "/" + name);
        Step("remove-old");
    }
    return true;
}

// Removes the store files the copy does not hold, and token directories it holds no
// file of.
void LastGoodCopy::RemoveUncopied(const Manifest& manifest) const {
    std::set<std::string> files;
    std::set<std::string> tokens;
    for (const auto& [path, entry] : manifest.entries) {
        files.insert(path);
        tokens.insert(TokenDirectoryOf(path));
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
    if (entry.copy != kEmptyCopy && (os::CheckOwnFile(CopyDir() + "/" + entry.copy).verdict != os::Ownership::Own ||
                                     os::ReadWholeFile(CopyDir() + "/" + entry.copy, wanted) != os::ReadResult::Ok)) {
        why = "the copy of " + entry.file.relative + " cannot be read";
        return false;
    }
    if (os::ReadWholeFile(path, present) == os::ReadResult::Ok && present == wanted) return true;
    // In place: the marker makes a restore cut short start again, and a full disk has
    // room for the file where it was, not for a second one beside it.
    const std::string directory = TokensDir() + "/" + TokenDirectoryOf(entry.file.relative);
    if (!os::MakePrivateDirectory(directory, os::Links::DontFollow) || !os::OverwriteFileSynced(path, wanted) ||
        !os::SyncDirectory(directory)) {
        why = "cannot put back " + entry.file.relative;
        return false;
    }
    Step("restore-file");
    return true;
}

bool LastGoodCopy::LoadTrustedManifest(Manifest& out, std::string& why) const {
    if (!RefusedText().empty()) {
        why = "the last good copy is not the person's own";
        return false;
    }
    if (LoadManifest(out)) return true;
    why = "there is no last good copy";
    return false;
}

bool LastGoodCopy::Repair(const std::vector<std::string>& paths, std::string& why) {
    Manifest manifest;
    if (!LoadTrustedManifest(manifest, why)) return false;
    std::set<std::string> directories;
    for (const std::string& path : paths) {
        directories.insert(TokensDir() + "/" + TokenDirectoryOf(path));
        const auto at = manifest.entries.find(path);
        if (at != manifest.entries.end()) {
            if (!PutBack(at->second, why)) return false;
            continue;
        }
        if (!IsObjectFileName(FileNameOf(path))) {
            why = "the copy holds no " + path;
            return false;
        }
        if (!os::RemoveFile(TokensDir() + "/" + path)) {
            why = "cannot remove " + path;
            return false;
        }
        Step("repair-removed");
    }
    for (const std::string& directory : directories) {
        if (os::Inspect(directory, os::Links::DontFollow).kind == os::Kind::Directory &&
            !os::SyncDirectory(directory)) {
            why = "cannot sync " + directory;
            return false;
        }
    }
    return true;
}

std::vector<std::string> LastGoodCopy::WrittenSince(const std::vector<StoreFile>& files) {
    const std::set<std::string> vouched = Vouched(files);  // reads the manifest when it changed
    std::vector<std::string> written;
    std::set<std::string> present;
    for (const StoreFile& file : files) {
        present.insert(present.end(), file.relative);
        if (vouched.count(file.relative) != 0) continue;
        const auto at = m_manifest.entries.find(file.relative);
        const Entry* entry = at == m_manifest.entries.end() ? nullptr : &at->second;
        if (file.size == 0 && (entry == nullptr || entry->file.size == 0)) continue;
        if (entry == nullptr || entry->file.size != file.size ||
            !SameContents(TokensDir() + "/" + file.relative, CopyDir() + "/" + entry->copy))
            written.push_back(file.relative);
    }
    for (const auto& [path, entry] : m_manifest.entries) {
        if (present.count(path) == 0 && entry.file.size != 0) written.push_back(path);
    }
    return written;
}

std::set<std::string> LastGoodCopy::Held() const {
    Manifest manifest;
    std::set<std::string> held;
    if (!LoadManifest(manifest)) return held;
    for (const auto& [path, entry] : manifest.entries) held.insert(held.end(), path);
    return held;
}

bool LastGoodCopy::Restore(std::string& why) {
    Manifest manifest;
    if (!LoadTrustedManifest(manifest, why)) return false;
    if (!os::PathExists(MarkerPath()) && (!os::WriteNewFileSynced(MarkerPath(), {}) || !os::SyncDirectory(CopyDir()))) {
        why = "cannot mark the restore";
        return false;
    }
    Step("restore-marked");
    RemoveUncopied(manifest);
    Step("restore-removed");
    for (const auto& [path, entry] : manifest.entries) {
        if (!PutBack(entry, why)) return false;
    }
    if (!os::SyncDirectory(TokensDir()) || !os::RemoveFile(MarkerPath()) || !os::SyncDirectory(CopyDir())) {
        why = "cannot finish the restore";
        return false;
    }
    return true;
}

bool LastGoodCopy::RestoreUnfinished() const { return os::PathExists(MarkerPath()); }
