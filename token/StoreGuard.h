// SPDX-License-Identifier: Apache-2.0
// A watch over the files a token keeps on this computer, kept around the library's
// commands that write to the token or log in to it (the embedded software token
// rewrites its token file at every login). The library asks Before ahead of such a
// command, Written once what the command wrote must be on disk (between storing new
// objects and destroying those they replace, and at the end), and Restore when
// Written finds the store damaged. A token held elsewhere (a smart card) has no guard.
#pragma once

#include <cstddef>
#include <string>

class StoreGuard {
public:
    virtual ~StoreGuard() = default;

    // Before a command that may write about `bytes` to the store: takes the last good
    // copy and checks the room left. false refuses the command, with the reason in why.
    [[nodiscard]] virtual bool Before(std::size_t bytes, std::string& why) = 0;
    // Whether everything written since Before is complete and synced to disk.
    [[nodiscard]] virtual bool Written(std::string& why) = 0;
    // Puts the last good copy back in place of the store. The module must not have the
    // store open meanwhile: the caller finalises it first and initialises it after.
    [[nodiscard]] virtual bool Restore(std::string& why) = 0;
    // Whether the last Before or Written failed for want of room on the disk.
    [[nodiscard]] virtual bool OutOfRoom() const { return false; }
    // The folder holding the store, for the person.
    [[nodiscard]] virtual std::string Folder() const { return {}; }
};
