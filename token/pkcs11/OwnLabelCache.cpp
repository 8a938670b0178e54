// SPDX-License-Identifier: Apache-2.0
// The own label kept per token.
#include "token/pkcs11/OwnLabelCache.h"

#include <algorithm>
#include <cstring>

namespace {

// CK_TOKEN_INFO's serial number is padded with blanks; a module without serial
// numbers leaves it blank or zeroed.
bool HasSerial(const CK_TOKEN_INFO& info) {
    return std::any_of(std::begin(info.serialNumber), std::end(info.serialNumber),
                       [](CK_UTF8CHAR c) { return c != ' ' && c != '\0'; });
}

}  // namespace

bool OwnLabelCache::Find(const TokenSlot& slot, std::optional<std::string>& label) const {
    if (!m_kept || slot.id != m_slot) return false;
    if (std::memcmp(m_serial.data(), slot.info.serialNumber, m_serial.size()) != 0) return false;
    label = m_label;
    return true;
}

void OwnLabelCache::Store(const TokenSlot& slot, const std::optional<std::string>& label) {
    Forget();
    if (!HasSerial(slot.info)) return;
    std::memcpy(m_serial.data(), slot.info.serialNumber, m_serial.size());
    m_slot = slot.id;
    m_label = label;
    m_kept = true;
}

void OwnLabelCache::Forget() {
    m_kept = false;
    m_slot = 0;
    m_serial.fill(0);
    m_label.reset();
}
