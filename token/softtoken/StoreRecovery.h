// SPDX-License-Identifier: Apache-2.0
// Start-up's look at the embedded token's store before SoftHSM2 reads it. A process
// killed while SoftHSM2 rewrote a file (it rewrites its token file in place at every
// login), or a disk that filled up, leaves a file empty or cut short; SoftHSM2 then
// sees no initialised token, and a new empty token would be made over the old one.
// Instead the store is checked file by file and the damaged files are put back from
// the last good copy (LastGoodCopy.h), and the person is told; what any program wrote
// since the copy stays. A damaged store without a copy is left as it is and reported:
// the client never makes a new token over it.
//
// SoftHSM2 keeps each object in a file of its own, encrypted under the token's key,
// and the token file holds that key wrapped by each PIN; a PIN change rewrites only the
// token file, and only a format makes a new key (removing every object). So an object
// file, the generation counter or the token file goes back alone, except a token file
// whose token was formatted since the copy: the copy's token file cannot open the
// objects made since. Then, and when SoftHSM2 sees no token though every file is whole,
// the whole copy would have to go back, discarding what was written since: the person
// is asked first, and a "no" keeps the store as it is.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "token/softtoken/LastGoodCopy.h"

struct StoreRecovery {
    bool ok = true;  // false: the store is damaged and was not restored
    bool restored = false;
    std::string message;  // for the person, in Portuguese (Windows-1252): why not ok, or the restore
};

// Asks the person a yes/no question (Portuguese, Windows-1252); true for yes.
using StoreQuestion = std::function<bool(const std::string& question)>;

// "<token directory>/<file>" of every store file that is not whole, and of the token
// file of a token directory without one, sorted; empty when the store is sound.
[[nodiscard]] std::vector<std::string> FindStoreDamages(const std::string& tokensDir);
// The first of them, or empty.
[[nodiscard]] std::string FindStoreDamage(const std::string& tokensDir);

// Puts back the damaged files from the last good copy, or finishes a restore of the
// whole copy that was cut short. The copy is the embedded data directory's; start-up
// goes on with the same one, so the copy's list is read once. ask (when empty, the
// answer is no) is asked before anything written since the copy is discarded.
[[nodiscard]] StoreRecovery RecoverEmbeddedStore(LastGoodCopy& copy, const StoreQuestion& ask = {});
// SoftHSM2 sees no initialised token where a token directory is, though the file check
// found the store whole: first the token files written since the copy go back alone
// (wholeCopy false); when that was not enough (wholeCopy true), the whole copy, after
// asking when that discards anything.
[[nodiscard]] StoreRecovery RecoverUnreadableStore(LastGoodCopy& copy, const StoreQuestion& ask, bool wholeCopy);
