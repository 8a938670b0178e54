// SPDX-License-Identifier: Apache-2.0
// The embedded default token: SoftHSM2 with its files in the user's data directory, so
// the client works on a fresh machine without root (Debian's own softhsm2.conf is not
// readable by normal users). The first time, one token labelled "Keldar" is
// initialised whose user PIN is the factory PIN, so the first login leads into the
// forced PIN change. Used only when no module is configured: a person who names
// SoftHSM2's module uses their own SoftHSM2 configuration and tokens.
#pragma once

#include <string>

#include "token/pkcs11/Pkcs11Module.h"
#include "token/softtoken/StoreRecovery.h"
#include "x509/SecureBytes.h"

// Whether a module path names SoftHSM2's module (by its file name, libsofthsm2.so).
bool IsSoftHsmModule(const std::string& path);

// /usr/lib/<multiarch>/softhsm/libsofthsm2.so (the build's multiarch folder:
// x86_64-linux-gnu, aarch64-linux-gnu...) or /usr/lib/softhsm/libsofthsm2.so, whichever
// exists (the first when neither does); on Windows libsofthsm2.dll beside the program.
std::string DefaultSoftHsmModule();

// $XDG_DATA_HOME/keldar-cliente, by default ~/.local/share/keldar-cliente; on Windows
// %LOCALAPPDATA%\keldar-cliente.
std::string EmbeddedTokenDir();

struct SoftTokenResult {
    bool ok = false;
    std::string error;   // a plain message in Portuguese (Windows-1252); never a PIN
    std::string notice;  // on success: what the person must know (a damaged store was restored)
};

// Makes dir and dir/tokens (mode 0700; a wider mode is narrowed), writes
// dir/softhsm2.conf if it is missing, points SOFTHSM2_CONF at it, and when no
// initialised token exists, initialises one labelled "Keldar" with a new random SO PIN
// (EmbeddedSoPin.h) and the user PIN factoryPin. An existing store without an SO PIN
// file is taken over with earlierSoPin (the SoPin setting an earlier version used) or
// the SO PIN earlier versions built in. The damaged files of a store are restored from
// its last good copy first (StoreRecovery.h; ask puts the question asked before
// anything written since the copy is discarded, and without it the answer is no), and
// a new token is never made over an existing token directory; the last good copy is
// then brought up to date. The module is loaded for this; when loaded is given and the
// preparation succeeds, the module is handed over in it (loaded and initialised, so the
// caller need not load SoftHSM2 a second time), else it is released again.
SoftTokenResult PrepareEmbeddedToken(const std::string& dir, const std::string& modulePath,
                                     const std::string& factoryPin, const SecretText& earlierSoPin,
                                     Pkcs11Module* loaded = nullptr, const StoreQuestion& ask = {});
