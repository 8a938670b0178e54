// SPDX-License-Identifier: Apache-2.0
// The last good copy of the embedded token's store (the tokens directory), kept beside
// it in last-good/: one file per store file, named b<number>, and a manifest naming,
// for each store file, the copy that holds it and the size, time and inode it had.
//
// Taking a copy writes only the store files that changed since the last one (the
// others are still in the copy: SoftHSM2 writes a file only when it changes it), each
// synced, then makes the manifest say so: a section at the manifest's end naming the
// files added, replaced or gone, after the new copy files' directory is synced; or,
// when there is no manifest, when its last section was cut short, or once the sections
// weigh as much as the manifest they follow, a new manifest beside the old one, synced
// and renamed over it. The previous copy stays whole until that rename or until the
// section's closing line is on disk (a section without it is not read), so a copy cut
// short at any point leaves the previous copy usable. Copy files the manifest no longer
// names go last (any left by a copy cut short go when the manifest is next rewritten). A copy is taken only of whole
// files (StoreFileFormat.h): a damaged store never overwrites a good copy.
//
// Repairing puts back only the store files named (those found damaged), each from the
// copy, and removes a damaged object file the copy does not hold: what any program
// wrote since the copy stays. Each file is written over in place and synced, so a
// repair cut short leaves a file that is found damaged again at the next start.
//
// Restoring rolls the store back to the copy file by file, so that it needs room only
// for the files that differ (a full disk is one reason to restore): a marker file says
// a restore is under way; store files the copy does not hold go first, then each file
// that differs is written over in place and synced; the marker goes last. A restore
// cut short leaves the marker, and start-up restores again.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "token/os/FileSystem.h"
#include "token/softtoken/CopyManifest.h"

#include "token/softtoken/StoreFiles.h"

class LastGoodCopy {
public:
    // dataDir holds tokens/ (the store) and last-good/ (the copy).
    explicit LastGoodCopy(std::string dataDir);

    [[nodiscard]] std::string TokensDir() const { return m_dataDir + "/tokens"; }
    [[nodiscard]] const std::string& DataDir() const { return m_dataDir; }
    // The copy is acted on only while its list and its restore marker are the person's
    // own files (token/os/FileTrust.h); one another account could have written is
    // neither restored from nor written over, and left where it is. Empty when the copy
    // may be used (or there is none), else why not, for the person.
    [[nodiscard]] std::string RefusedText() const;
    // Whether a complete copy exists.
    [[nodiscard]] bool Exists() const;
    // Brings the copy up to date with the store; current, when given, receives the
    // store's files as listed. false: the copy is left as it was; why says what failed
    // (a damaged store file, a write the disk refused).
    [[nodiscard]] bool Refresh(std::string& why, std::vector<StoreFile>* current = nullptr);
    // The same when the store's files are known (files, by path) and only those named in
    // changed (when given) can differ from what this object's last copy took: only they
    // are looked at, unless the manifest is not the one this object last wrote.
    using FilesByPath = std::map<std::string, StoreFile>;
    [[nodiscard]] bool RefreshChanged(const FilesByPath& files, const std::set<std::string>* changed, std::string& why);
    // Of files (the store as listed), those the copy holds just as they are: the same
    // size, time and inode, copied once that time could be trusted. They were whole when
    // copied and have not been written since.
    [[nodiscard]] std::set<std::string> Vouched(const std::vector<StoreFile>& files);
    // Puts back the store files at paths from the copy; a damaged object file the copy
    // does not hold (no program can read it) is removed. false when the copy holds no
    // token file or generation named (nothing could replace it) or a write fails.
    [[nodiscard]] bool Repair(const std::vector<std::string>& paths, std::string& why);
    // Of files (the store as listed), the paths a restore of the whole copy would
    // write over or remove (what was written since the copy), and those the copy holds
    // that are gone from the store; an empty file the copy holds empty or not at all
    // (a lock file) is none of them.
    [[nodiscard]] std::vector<std::string> WrittenSince(const std::vector<StoreFile>& files);
    // The store files the copy holds (empty without a copy).
    [[nodiscard]] std::set<std::string> Held() const;
    // Rolls the store back to the copy.
    [[nodiscard]] bool Restore(std::string& why);
    // Whether a restore was cut short (the store is then a mix: restore again).
    [[nodiscard]] bool RestoreUnfinished() const;

    // Tests only: called at each step of Refresh and Restore with the step's name (a
    // test may end the process there to see what a kill leaves).
    using StepHook = void (*)(const char* step);
    static void SetStepHookForTest(StepHook hook);

private:
    using Entry = CopyEntry;
    using Manifest = CopyManifest;
    // What one refresh changes in the manifest, and the copy files it leaves unnamed.
    struct Changes {
        std::vector<Entry> put;
        std::vector<std::string> gone;
        std::vector<std::string> unnamed;
        bool newCopies = false;
    };

    [[nodiscard]] std::string CopyDir() const { return m_dataDir + "/last-good"; }
    [[nodiscard]] std::string ManifestPath() const;
    [[nodiscard]] bool LoadManifest(Manifest& out, std::size_t* wholeBytes = nullptr, bool* cutShort = nullptr) const;
    // The list a restore or repair may follow: the person's own and whole, else why not.
    [[nodiscard]] bool LoadTrustedManifest(Manifest& out, std::string& why) const;
    [[nodiscard]] bool CurrentManifest(bool& hadCopy);
    [[nodiscard]] bool Take(const FilesByPath& files, const std::set<std::string>* changed, std::string& why);
    [[nodiscard]] bool Look(const std::string& path, const StoreFile* file, Changes& changes, std::string& why);
    [[nodiscard]] bool SaveChanges(const Changes& changes, bool& whole);
    [[nodiscard]] bool SaveWhole();
    [[nodiscard]] bool Unchanged(const Entry* previous, const StoreFile& file) const;
    bool CopyOf(const StoreFile& file, Entry& out, std::string& why);
    void RemoveUnnamed() const;
    [[nodiscard]] std::string MarkerPath() const { return CopyDir() + "/restoring"; }
    void RemoveUncopied(const Manifest& manifest) const;
    [[nodiscard]] bool PutBack(const Entry& entry, std::string& why) const;

    // The manifest as this object last read or wrote it, while the file is still that one.
    Manifest m_manifest;
    bool m_known = false;
    os::FileInfo m_manifestFile;   // as it was then
    std::size_t m_wholeBytes = 0;  // its size when last written or read whole
    bool m_wholeNext = true;       // the next save rewrites it whole
    std::string m_dataDir;
};
