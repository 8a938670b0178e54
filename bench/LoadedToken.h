// SPDX-License-Identifier: Apache-2.0
// One benchmark token loaded into the process: the client's token library over SoftHSM2,
// and beside it the module's own function list for the lower bounds (a second owner of
// the same loaded module, so both see one state). SoftHSM2 reads its configuration at
// C_Initialize, so only one LoadedToken may exist at a time.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <memory>

#include "bench/BenchToken.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "x509/SecureBytes.h"

class LoadedToken {
public:
    // Loads SoftHSM2 on the token's configuration; throws std::runtime_error.
    explicit LoadedToken(const BenchToken& token);
    LoadedToken(const LoadedToken&) = delete;
    LoadedToken& operator=(const LoadedToken&) = delete;

    [[nodiscard]] const BenchToken& Token() const { return m_token; }
    [[nodiscard]] Pkcs11Library& Library() { return *m_library; }
    [[nodiscard]] CK_FUNCTION_LIST_PTR Functions() const { return m_raw.Functions(); }
    [[nodiscard]] CK_SLOT_ID Slot() const { return m_slot; }
    [[nodiscard]] std::size_t SlotPosition() const { return m_position; }
    // The token's user PIN, in a buffer wiped when the token is unloaded.
    [[nodiscard]] const SecretText& UserPin() const { return m_userPin; }

private:
    BenchToken m_token;
    SecretText m_userPin;
    // Declared first, released last: the library's module owns the C_Initialize.
    std::unique_ptr<Pkcs11Library> m_library;
    Pkcs11Module m_raw;
    CK_SLOT_ID m_slot = 0;
    std::size_t m_position = 0;
};
