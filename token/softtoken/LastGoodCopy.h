// SPDX-License-Identifier: Apache-2.0
// The last good copy of the embedded token's store (the tokens directory), kept beside
// it in last-good/: one file per store file, named b<number>, and a manifest naming,
// for each store file, the copy that holds it and the size, time and inode it had.
//
// Taking a copy writes only the store files that changed since the last one (the
// others are still in the copy: SoftHSM2 writes a file only when it changes it), each
// synced, then a new manifest beside the old one, synced and renamed over it: the
// previous copy stays whole until that rename, so a copy cut short at any point leaves
// the previous copy usable. Files the new manifest no longer names go last. A copy is
// taken only of whole files (StoreFileFormat.h): a damaged store never overwrites a
// good copy.
//
// Restoring rolls the store back to the copy file by file, so that it needs room only
// for the files that differ (a full disk is one reason to restore): a marker file says
// a restore is under way; store files the copy does not hold go first, then each file
// that differs is written over in place and synced; the marker goes last. A restore
// cut short leaves the marker, and start-up restores again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "token/softtoken/StoreFiles.h"

class LastGoodCopy {
public:
    // dataDir holds tokens/ (the store) and last-good/ (the copy).
    explicit LastGoodCopy(std::string dataDir);

    [[nodiscard]] std::string TokensDir() const { return m_dataDir + "/tokens"; }
    // Whether a complete copy exists.
    [[nodiscard]] bool Exists() const;
    // Brings the copy up to date with the store; current, when given, receives the
    // store's files as listed. false: the copy is left as it was; why says what failed
    // (a damaged store file, a write the disk refused).
    [[nodiscard]] bool Refresh(std::string& why, std::vector<StoreFile>* current = nullptr);
    // Rolls the store back to the copy.
    [[nodiscard]] bool Restore(std::string& why);
    // Whether a restore was cut short (the store is then a mix: restore again).
    [[nodiscard]] bool RestoreUnfinished() const;

    // Tests only: called at each step of Refresh and Restore with the step's name (a
    // test may end the process there to see what a kill leaves).
    using StepHook = void (*)(const char* step);
    static void SetStepHookForTest(StepHook hook);

private:
    struct Entry {
        StoreFile file;
        std::string copy;  // the copy's file name in last-good/
        bool recent = false;
    };
    struct Manifest {
        std::uint64_t next = 0;  // number of the next copy file
        std::vector<Entry> entries;
    };

    [[nodiscard]] std::string CopyDir() const { return m_dataDir + "/last-good"; }
    [[nodiscard]] bool LoadManifest(Manifest& out) const;
    [[nodiscard]] bool SaveManifest(const Manifest& manifest) const;
    [[nodiscard]] bool Unchanged(const Entry* previous, const StoreFile& file) const;
    bool CopyOf(const StoreFile& file, Manifest& next, std::string& why) const;
    void RemoveUnnamed(const Manifest& manifest) const;
    [[nodiscard]] std::string MarkerPath() const { return CopyDir() + "/restoring"; }
    void RemoveUncopied(const Manifest& manifest) const;
    [[nodiscard]] bool PutBack(const Entry& entry, std::string& why) const;

    std::string m_dataDir;
};
