// SPDX-License-Identifier: Apache-2.0
// The manifest of the last good copy (LastGoodCopy.h) as text. A whole manifest:
//
//   keldar-last-good 1
//   next <number of the next copy file>
//   <entry>            one line per store file
//   end
//
// and after it any number of change sections, each read only when its closing line is
// there (a section cut short by a crash is as if it had not been written):
//
//   changes <number of the next copy file>
//   + <entry>          a store file added, or held in another copy file
//   - <path>           a store file gone
//   end
//
// An entry: "<copy file> <recent 0/1> <size> <seconds> <nanoseconds> <inode> <path>",
// the path "<token directory>/<file>", neither part empty, "." or "..", last on its line
// since it may hold spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "token/softtoken/StoreFiles.h"

struct CopyEntry {
    StoreFile file;
    std::string copy;     // the copy's file name in last-good/, or "-" for an empty file
    bool recent = false;  // the file's time was too recent to trust when it was copied
};

struct CopyManifest {
    std::uint64_t next = 0;                    // number of the next copy file
    std::map<std::string, CopyEntry> entries;  // by the store file's path
};

// Reads a manifest; false when it does not begin with a whole manifest. wholeBytes, when
// given, receives the length of that first part, readBytes the length up to the end of
// the last section read (less than the text's when a section was cut short).
[[nodiscard]] bool ParseCopyManifest(const std::string& text, CopyManifest& out, std::size_t* wholeBytes = nullptr,
                                     std::size_t* readBytes = nullptr);
[[nodiscard]] std::string WholeManifestText(const CopyManifest& manifest);
[[nodiscard]] std::string ChangeSectionText(std::uint64_t next, const std::vector<CopyEntry>& put,
                                            const std::vector<std::string>& gone);
