// SPDX-License-Identifier: Apache-2.0
// Undoing a half-done import.
#include "token/pkcs11/CreatedObjects.h"

#include <algorithm>

#include "token/pkcs11/Pkcs11Objects.h"

bool CreatedObjects::Contains(CK_OBJECT_HANDLE object) const {
    // Linear search through the handles added so far.
    return std::find(m_objects.begin(), m_objects.end(), object) != m_objects.end();
}

bool CreatedObjects::Rollback() noexcept {
    bool all = true;
    while (!m_objects.empty()) {
        // The destroy call runs before && all, so every object is tried even after a failure. Each
        // handle is dropped either way, so a failed one is never retried.
        all = DestroyObject(m_session, m_objects.back()).ok() && all;
        m_objects.pop_back();
    }
    return all;
}
