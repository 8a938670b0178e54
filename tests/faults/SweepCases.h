// SPDX-License-Identifier: Apache-2.0
// The operations of the fault sweep: each one call (or one whole pass of an enumerator)
// of the token library, with what it answered, and the promise it keeps about the token
// when one of its module calls fails.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "token/pkcs11/Pkcs11Library.h"

// The PINs of the sweep's token: the user PIN it starts with, and the one that PIN
// change and formatting set.
inline constexpr char kOldPin[] = "user-1234";
inline constexpr char kNewPin[] = "MARIGOLD";
inline constexpr char kSoPin[] = "so-pin-1234";
inline constexpr char kPkcs12Password[] = "senha-do-arquivo";

// What an operation is run with: the library, the files it imports, and what the
// viewer was shown.
struct Workbench {
    Pkcs11Library* library = nullptr;
    std::string renewedCertificate;  // a new certificate for Alice's key
    std::string rsaPkcs12;           // Carol: RSA key, a new CA certificate and Alice's CA
    std::string ecPkcs12;            // Alice's own file again, imported under a new name
    std::vector<std::vector<std::uint8_t>> viewed;
};

// What one run gave: 0 or the failure, and what a reading operation handed back (an
// enumerator's names, the label and slot, the certificate viewed). An enumerator pass
// that ends with TOK_ERR_END counts as 0.
struct Outcome {
    int result = 0;
    std::string answer;
};

// What the token may look like after a run that failed once and reported it.
enum class Promise {
    // The old contents or the complete new ones.
    Atomic,
    // Objects are destroyed one call at a time, private keys first and certificates
    // last, so what is left of an identity always keeps its certificate; everything the
    // operation creates is complete before anything is destroyed. Running the operation
    // again gives the complete new contents.
    DestroysInOrder,
    // C_InitToken wipes everything and unsets the user PIN before the new PIN and the
    // library's label can be written. Up to C_InitToken the token is as it was; after
    // it, it holds no certificate or key, keeps its token label, takes the new PIN or
    // none, and has the library's label as before or not at all (the name a person gave
    // the token is lost with a format that fails after the wipe). Formatting again
    // leaves it with the new PIN and nothing that an un-faulted format would not leave.
    WipesFirst,
};

struct SweepCase {
    const char* name;
    Outcome (*run)(Workbench&);
    Promise promise;
    bool reads;  // changes nothing on the token
};

// Every operation of the library.
const std::vector<SweepCase>& SweepCases();

// For gtest's messages.
inline void PrintTo(const SweepCase& sweepCase, std::ostream* out) { *out << sweepCase.name; }
