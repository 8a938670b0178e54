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
// Restoring builds tokens.new from the copy, synced, moves the store aside to
// tokens.damaged, renames tokens.new into its place and removes the damaged store.
// A restore cut short is finished (or undone, before the new store was complete) by
// FinishInterruptedRestore, which start-up calls before the module reads the store.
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
    // Replaces the store by the copy.
    [[nodiscard]] bool Restore(std::string& why);
    void FinishInterruptedRestore();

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
    [[nodiscard]] bool BuildStaging(const Manifest& manifest, const std::string& staging, std::string& why) const;

    std::string m_dataDir;
};
