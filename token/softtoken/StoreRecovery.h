// SPDX-License-Identifier: Apache-2.0
// Start-up's look at the embedded token's store before SoftHSM2 reads it. A process
// killed while SoftHSM2 rewrote a file (it rewrites its token file in place at every
// login), or a disk that filled up, leaves a file empty or cut short; SoftHSM2 then
// sees no initialised token, and a new empty token would be made over the old one.
// Instead the store is checked file by file and, when damaged, the last good copy
// (LastGoodCopy.h) is put back and the person is told. A damaged store without a copy
// is left as it is and reported: the client never makes a new token over it.
#pragma once

#include <string>

#include "token/softtoken/LastGoodCopy.h"

struct StoreRecovery {
    bool ok = true;  // false: the store is damaged and was not restored
    bool restored = false;
    std::string message;  // for the person, in Portuguese (Windows-1252): why not ok, or the restore
};

// "<token directory>/<file>" of the first store file that is not whole, or of a token
// directory without its token file; empty when the store is sound.
[[nodiscard]] std::string FindStoreDamage(const std::string& tokensDir);

// Restores the last good copy when a restore was cut short, when the store is
// damaged, or (damaged = true) when the caller found it so, e.g. SoftHSM2 sees no
// initialised token where a token directory is.
// The copy is the embedded data directory's; start-up goes on with the same one, so the
// copy's list is read once.
[[nodiscard]] StoreRecovery RecoverEmbeddedStore(LastGoodCopy& copy, bool damaged = false);
