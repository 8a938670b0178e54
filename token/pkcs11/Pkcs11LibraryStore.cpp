// SPDX-License-Identifier: Apache-2.0
// The store guard around the library's writing and logging-in commands
// (token/StoreGuard.h). When the guard refuses a command nothing is sent to the token.
// When what a command wrote is not whole on disk (a full disk: SoftHSM2 reports
// success for files it could not write), the command fails, the module is stopped, the
// last good copy is put back and the module started again, so the token is as it was
// before the command; what the library kept of the token is read again.
#include "token/pkcs11/Pkcs11Library.h"

#include "token/os/FileSystem.h"
#include "token/pkcs11/ImportFiles.h"
#include "token/pkcs11/Pkcs11Results.h"

namespace {

// The guard's failures read as a token that could not be written.
constexpr CK_RV kStoreFailure = CKR_DEVICE_MEMORY;
// A key pair, its certificate and a CA certificate or so.
constexpr std::size_t kPkcs12Objects = 4;

}  // namespace

int Pkcs11Library::WithStoreGuard(std::size_t bytes, const std::function<int()>& command) {
    if (!m_storeGuard) return command();
    std::string why;
    if (!m_storeGuard->Before(bytes, why)) return Fail("store: " + why, ResultFor(kStoreFailure));
    const int result = command();
    if (m_storeGuard->Written(why)) return result;
    const int failed = Fail("store: " + why, ResultFor(kStoreFailure));
    RestoreStore();
    return failed;
}

Pkcs11Status Pkcs11Library::StoredOnDisk() {
    std::string why;
    if (!m_storeGuard || m_storeGuard->Written(why)) return {"store", CKR_OK};
    m_lastFailure = "store: " + why;
    return Pkcs11Fail("store", kStoreFailure);
}

void Pkcs11Library::RestoreStore() {
    // The sessions the library keeps between calls end with the module's restart.
    m_pass.Drop();
    m_importIndex.Forget();
    m_held.Release();  // the client logs in again, as after a restart
    m_ownLabel.Forget();
    m_certificates.Reset();
    m_publicKeys.Reset();
    m_privateKeys.Reset();
    std::string why;
    bool restored = false;
    const Pkcs11Status restarted = m_module.Restart([&] { restored = m_storeGuard->Restore(why); });
    if (!restored) m_lastFailure += "; the last good copy could not be restored: " + why;
    if (!restarted.ok()) m_lastFailure += "; " + restarted.Describe();
}

std::size_t Pkcs11Library::Pkcs12Bytes(const std::string& path) {
    const std::size_t file = static_cast<std::size_t>(os::Inspect(LocalPath(path), os::Links::Follow).size);
    return kPkcs12Objects * kObjectBytes + 2 * file;
}
