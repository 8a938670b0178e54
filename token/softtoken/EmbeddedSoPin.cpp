// SPDX-License-Identifier: Apache-2.0
// Making, storing and taking over the embedded token's SO PIN.
#include "token/softtoken/EmbeddedSoPin.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "token/pkcs11/Pkcs11Session.h"

namespace {

constexpr std::size_t kSoPinLength = 16;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
// Bytes at or above this would make some characters likelier than others.
constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabetSize;
constexpr std::size_t kMaxStoredLength = 255;
constexpr mode_t kSecretMode = 0600;

std::string PendingPath(const std::string& dir) { return EmbeddedSoPinPath(dir) + ".new"; }

bool RandomSoPin(SecretText& out) {
    char text[kSoPinLength];
    std::size_t filled = 0;
    unsigned char bytes[64];
    while (filled < kSoPinLength) {
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return false;
        for (std::size_t i = 0; i < sizeof bytes && filled < kSoPinLength; ++i) {
            if (bytes[i] < kUnbiasedLimit) text[filled++] = kAlphabet[bytes[i] % kAlphabetSize];
        }
    }
    out.Assign(text, sizeof text);
    SecureWipe(text, sizeof text);
    SecureWipe(bytes, sizeof bytes);
    return true;
}

// Writes the secret to path, mode 0600, synced to disk.
bool WriteSecretFile(const std::string& path, const SecretText& secret) {
    (void)unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSecretMode);
    if (fd < 0) return false;
    const bool written = write(fd, secret.c_str(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
                         fchmod(fd, kSecretMode) == 0 && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    if (written && closed) return true;
    (void)unlink(path.c_str());
    return false;
}

bool ReadSecretFile(const std::string& path, SecretText& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char text[kMaxStoredLength + 1];
    const ssize_t length = read(fd, text, sizeof text);
    close(fd);
    const bool usable = length > 0 && static_cast<std::size_t>(length) <= kMaxStoredLength;
    if (usable) out.Assign(text, static_cast<std::size_t>(length));
    SecureWipe(text, sizeof text);
    return usable;
}

bool FirstInitialisedSlot(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID& out) {
    CK_ULONG count = 0;
    if (f->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) return false;
    std::vector<CK_SLOT_ID> slots(count);
    if (f->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) return false;
    for (CK_ULONG i = 0; i < count && i < slots.size(); ++i) {
        CK_TOKEN_INFO info{};
        if (f->C_GetTokenInfo(slots[i], &info) != CKR_OK || (info.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
        out = slots[i];
        return true;
    }
    return false;
}

// With the SO logged in under `current`: a new random SO PIN, stored as pending, given
// to the token, then made the stored one.
bool ReplaceSoPin(Pkcs11Session& officer, const std::string& dir, const SecretText& current) {
    SecretText fresh;
    if (!RandomSoPin(fresh) || !WriteSecretFile(PendingPath(dir), fresh)) return false;
    auto* oldPin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(current.c_str()));
    auto* newPin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(fresh.c_str()));
    const Pkcs11Status changed =
        Pkcs11Call("C_SetPIN", officer.Functions()->C_SetPIN, officer.Handle(), oldPin,
                   static_cast<CK_ULONG>(current.size()), newPin, static_cast<CK_ULONG>(fresh.size()));
    if (!changed.ok()) {
        (void)unlink(PendingPath(dir).c_str());
        return false;
    }
    return rename(PendingPath(dir).c_str(), EmbeddedSoPinPath(dir).c_str()) == 0;
}

}  // namespace

std::string EmbeddedSoPinPath(const std::string& dir) { return dir + "/so-pin"; }

bool MakeEmbeddedSoPin(const std::string& dir, SecretText& out) {
    out.Wipe();
    SecretText fresh;
    if (!RandomSoPin(fresh) || !WriteSecretFile(PendingPath(dir), fresh)) return false;
    if (rename(PendingPath(dir).c_str(), EmbeddedSoPinPath(dir).c_str()) != 0) return false;
    out.Assign(fresh.c_str(), fresh.size());
    return true;
}

bool ReadEmbeddedSoPin(const std::string& dir, SecretText& out) { return ReadSecretFile(EmbeddedSoPinPath(dir), out); }

bool AdoptEmbeddedSoPin(CK_FUNCTION_LIST_PTR functions, const std::string& dir, const std::string& configuredSoPin) {
    if (access(EmbeddedSoPinPath(dir).c_str(), F_OK) == 0) return true;
    CK_SLOT_ID slot = 0;
    if (!FirstInitialisedSlot(functions, slot)) return false;
    Pkcs11Session officer;
    if (!Pkcs11Session::Open(functions, slot, Pkcs11Session::Access::ReadWrite, officer).ok()) return false;

    SecretText pending;
    if (ReadSecretFile(PendingPath(dir), pending) && officer.Login(CKU_SO, pending).ok())
        return chmod(PendingPath(dir).c_str(), kSecretMode) == 0 &&
               rename(PendingPath(dir).c_str(), EmbeddedSoPinPath(dir).c_str()) == 0;
    for (const std::string& earlier : {configuredSoPin, std::string(kEarlierEmbeddedSoPin)}) {
        if (earlier.empty()) continue;
        const SecretText candidate(earlier.data(), earlier.size());
        if (officer.Login(CKU_SO, candidate).ok()) return ReplaceSoPin(officer, dir, candidate);
    }
    return false;
}
