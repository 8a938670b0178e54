// SPDX-License-Identifier: Apache-2.0
// The embedded token's security-officer PIN. No SO PIN is built into the program: the
// embedded token gets a random one when it is created (16 letters and digits from the
// system's CSPRNG), kept in the private file "so-pin" in the token's private data
// directory, and used for that token only, by "Formatar". A store made by an earlier
// version, whose SO PIN was the same for everyone, is taken over at start: the SO logs
// in with that earlier PIN and changes it to a new random one.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

#include "x509/SecureBytes.h"

// The SO PIN earlier versions gave every embedded token when no SoPin was set.
inline constexpr char kEarlierEmbeddedSoPin[] = "Keldar-SO-2024";

std::string EmbeddedSoPinPath(const std::string& dir);

// A new random SO PIN, stored in dir before it is used (a temporary file, synced, then
// renamed into place). False, and out empty, when it could not be made or stored.
[[nodiscard]] bool MakeEmbeddedSoPin(const std::string& dir, SecretText& out);

// The stored SO PIN; false when there is none, or when the file is refused as one
// another account could have written (token/os/FileTrust.h).
[[nodiscard]] bool ReadEmbeddedSoPin(const std::string& dir, SecretText& out);

// Why the SO PIN file is not used, for the person; empty when it is the person's own
// or missing.
std::string RefusedSoPinText(const std::string& dir);

// For a store without an SO PIN file: the SO of its first initialised token logs in with
// the PIN an interrupted take-over had stored (when that file is the person's own), else configuredSoPin (the setting
// an earlier version used, when set), else kEarlierEmbeddedSoPin, and changes it to a new random one, stored first as
// "so-pin.new" and renamed to "so-pin" once the token has it. A store whose SO PIN is none of these is left as it is.
// True when the store has its SO PIN file afterwards.
bool AdoptEmbeddedSoPin(CK_FUNCTION_LIST_PTR functions, const std::string& dir, const SecretText& configuredSoPin);
