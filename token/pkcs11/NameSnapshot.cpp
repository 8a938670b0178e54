// SPDX-License-Identifier: Apache-2.0
// Handing out a snapshot of names one at a time.
#include "token/pkcs11/NameSnapshot.h"

#include <utility>

void NameSnapshot::Begin(std::vector<std::string> names, std::vector<int> owners) {
    m_names = std::move(names);
    m_owners = std::move(owners);
    m_next = 0;
    m_inPass = true;
}

bool NameSnapshot::Next(std::string& name, int* owner) {
    // Calling Next with no pass begun also lands here and returns false; the reset means the
    // following call, after the end, takes a new snapshot.
    if (!m_inPass || m_next >= m_names.size()) {
        Reset();
        return false;
    }
    // Owners may be shorter than names (the default is empty); a name past the end of owners reads
    // -1.
    if (owner != nullptr) *owner = m_next < m_owners.size() ? m_owners[m_next] : -1;
    name = m_names[m_next++];
    return true;
}

void NameSnapshot::Reset() {
    m_names.clear();
    m_owners.clear();
    m_next = 0;
    m_inPass = false;
}
