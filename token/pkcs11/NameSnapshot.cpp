// SPDX-License-Identifier: Apache-2.0
// Handing out a snapshot of names one at a time.
#include "token/pkcs11/NameSnapshot.h"

#include <utility>

void NameSnapshot::Begin(std::vector<std::string> names) {
    m_names = std::move(names);
    m_next = 0;
    m_inPass = true;
}

bool NameSnapshot::Next(std::string& name) {
    if (!m_inPass || m_next >= m_names.size()) {
        Reset();
        return false;
    }
    name = m_names[m_next++];
    return true;
}

void NameSnapshot::Reset() {
    m_names.clear();
    m_next = 0;
    m_inPass = false;
}
