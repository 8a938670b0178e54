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
// A file takes whole blocks; an object's file holds its value, the names and numbers
// taken from it (a certificate's subject, issuer and serial again) and its other
// attributes.
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kAttributeBytes = 1024;

std::size_t WholeBlocks(std::size_t bytes) { return (bytes + kBlock - 1) / kBlock * kBlock; }

}  // namespace

// A disk without room is told as such: the person can free room and try again.
int Pkcs11Library::StoreFailure(const std::string& why) {
    return Fail("store: " + why, m_storeGuard->OutOfRoom() ? TOK_ERR_STORE_FULL : ResultFor(kStoreFailure));
}

int Pkcs11Library::WithStoreGuard(std::size_t bytes, const std::function<int()>& command) {
    if (!m_storeGuard) return command();
    std::string why;
    if (!m_storeGuard->Before(bytes, why)) return StoreFailure(why);
    const int result = command();
    if (m_storeGuard->Written(why)) return result;
    const int failed = StoreFailure(why);
    RestoreStore();
    return failed;
}

std::string Pkcs11Library::StoreFolder() const { return m_storeGuard ? m_storeGuard->Folder() : std::string(); }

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
    // Each object's last block partly filled, and the file's contents twice over.
    return kPkcs12Objects * kBlock + WholeBlocks(2 * file + kPkcs12Objects * kAttributeBytes);
}

std::size_t Pkcs11Library::CertificateBytes(const std::string& path) {
    const std::size_t file = static_cast<std::size_t>(os::Inspect(LocalPath(path), os::Links::Follow).size);
    return WholeBlocks(2 * file + kAttributeBytes);
}
