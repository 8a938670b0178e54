// SPDX-License-Identifier: Apache-2.0
// The own label (OwnLabel.h) of the token the probe last read it from, so the probe that
// runs every two seconds does not search the token each time: SoftHSM2 reads every
// object file of a token for each search, which makes a search grow with the token.
//
// The entry belongs to one token, known by its serial number and its slot
// (CK_TOKEN_INFO.serialNumber, the slot id). The library forgets it when it writes the
// label (TOKCMD_SET_LABEL), when it formats the token (TOKCMD_INITIALIZE), when any call
// fails because of the token, a session or the device, and when the probe finds no
// token or another one. A token without a serial number is never kept: nothing would
// tell two of them apart in the same slot.
//
// Another program may change the label object while the token stays plugged in; the
// client then goes on showing the label it read or wrote last, until a probe finds the
// token pulled out (or a call fails on it) and reads it again once it is back. The own
// label is the client's own record; no other program is expected to write it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <array>
#include <optional>
#include <string>

#include "token/pkcs11/TokenSlot.h"

class OwnLabelCache {
public:
    // The own label kept for the token in slot (nothing in label when it has none);
    // false when nothing is kept for that token.
    [[nodiscard]] bool Find(const TokenSlot& slot, std::optional<std::string>& label) const;
    // Keeps label as the own label of the token in slot, in place of any other entry.
    void Store(const TokenSlot& slot, const std::optional<std::string>& label);
    void Forget();

private:
    using Serial = std::array<CK_UTF8CHAR, sizeof(CK_TOKEN_INFO::serialNumber)>;

    bool m_kept = false;
    CK_SLOT_ID m_slot = 0;
    Serial m_serial{};
    std::optional<std::string> m_label;
};
