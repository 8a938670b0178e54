// SPDX-License-Identifier: Apache-2.0
// The objects one import has created so far. Unless the import commits, they are all
// destroyed again (newest first), so a failure half way leaves the token as it was.
#pragma once

#include <p11-kit/pkcs11.h>

#include <vector>

#include "token/pkcs11/Pkcs11Session.h"

class CreatedObjects {
public:
    explicit CreatedObjects(Pkcs11Session& session) : m_session(session) {}
    ~CreatedObjects() { (void)Rollback(); }
    CreatedObjects(const CreatedObjects&) = delete;
    CreatedObjects& operator=(const CreatedObjects&) = delete;

    void Add(CK_OBJECT_HANDLE object) { m_objects.push_back(object); }
    [[nodiscard]] bool Contains(CK_OBJECT_HANDLE object) const;
    // The import is complete: keep every object.
    void Commit() { m_objects.clear(); }
    // Destroys every object not committed (best effort: a token already gone keeps
    // whatever it could not be told to destroy). True when every one was destroyed.
    bool Rollback() noexcept;

private:
    Pkcs11Session& m_session;
    std::vector<CK_OBJECT_HANDLE> m_objects;
};
