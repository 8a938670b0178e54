// SPDX-License-Identifier: Apache-2.0
// Whether a file of SoftHSM2's file store is whole. SoftHSM2 rewrites its files in
// place (truncate, then write), and writes through a buffer whose errors it does not
// check, so a process killed half way or a full disk leaves a file empty or cut short
// while the module reports success.
//
// An object file ("<uuid>.object", and "token.object" for the token itself) is an
// 8-byte generation counter followed by attributes, each an 8-byte attribute type, an
// 8-byte kind and its value; all numbers are 8 bytes, big-endian. Kinds: 1 a boolean
// (1 byte), 2 an unsigned number (8 bytes), 3 a byte string (length, then the bytes),
// 4 a mechanism set (count, then 8 bytes each), 5 an attribute map (length in bytes,
// then the bytes). A whole file holds at least one attribute and ends exactly after
// its last one. The "generation" file is one 8-byte counter; lock files are empty.
#pragma once

#include <string>

// The token's own file in its token directory: its label, flags and the PIN blobs
// that unlock the token's key (the same key for every object file).
inline constexpr char kTokenFileName[] = "token.object";

// Whether name (within a token directory) names an object of the token, not the
// token's own file.
[[nodiscard]] bool IsObjectFileName(const std::string& name);
// name: the file's name within its token directory.
[[nodiscard]] bool StoreFileComplete(const std::string& name, const std::string& contents);
