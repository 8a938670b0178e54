// SPDX-License-Identifier: Apache-2.0
// Making, storing and taking over the embedded token's SO PIN.
#include "token/softtoken/EmbeddedSoPin.h"

#include <vector>

#include "token/os/DurableFiles.h"
#include "token/os/FileSystem.h"
#include "token/os/FileTrust.h"
#include "token/os/System.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/softtoken/RefusedFile.h"

namespace {

constexpr std::size_t kSoPinLength = 16;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The terminating NUL is left out, so 62 characters remain.
constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;
// Bytes at or above this would make some characters likelier than others.
constexpr unsigned kUnbiasedLimit = 256 - 256 % kAlphabetSize;
// A stored PIN longer than this is refused; the read buffer holds one byte more so that an
// overlong file shows up.
constexpr std::size_t kMaxStoredLength = 255;

// The new PIN waits here until the token has it, beside the final file.
std::string PendingPath(const std::string& dir) { return EmbeddedSoPinPath(dir) + ".new"; }

bool RandomSoPin(SecretText& out) {
    char text[kSoPinLength];
    std::size_t filled = 0;
    unsigned char bytes[64];
    while (filled < kSoPinLength) {
        if (!os::RandomBytes(bytes, sizeof bytes)) return false;
        for (std::size_t i = 0; i < sizeof bytes && filled < kSoPinLength; ++i) {
            // 256 % 62 is 8, so bytes 248..255 are dropped, and each character then comes from
            // exactly four byte values (248 / 62). The loop draws another 64 bytes until 16 have
            // been accepted.
            if (bytes[i] < kUnbiasedLimit) text[filled++] = kAlphabet[bytes[i] % kAlphabetSize];
        }
    }
    out.Assign(text, sizeof text);
    // Both stack buffers are wiped once the PIN has been copied out.
    SecureWipe(text, sizeof text);
    SecureWipe(bytes, sizeof bytes);
    return true;
}

// Writes the secret to path, a private file, synced to disk.
bool WriteSecretFile(const std::string& path, const SecretText& secret) {
    (void)os::RemoveFile(path);
    // The old file is removed first, so creating it anew starts a file holding only this secret.
    os::File file = os::File::Open(path, os::File::Access::CreateNew);
    if (!file.IsOpen()) return false;
    const bool written = file.WriteAll(secret.c_str(), secret.size()) && file.Sync();
    // The result of close is checked as well, and on any failure the file is removed so no partial
    // secret stays behind.
    if (file.Close() && written) return true;
    (void)os::RemoveFile(path);
    return false;
}

// A planted SO PIN would have the client spend the token's SO PIN tries on it, and
// store it as the token's own.
bool ReadSecretFile(const std::string& path, SecretText& out) {
    // Only a file whose verdict is Own is read; a missing or foreign file fails.
    if (os::CheckOwnFile(path).verdict != os::Ownership::Own) return false;
    os::File file = os::File::Open(path, os::File::Access::Read);
    if (!file.IsOpen()) return false;
    char text[kMaxStoredLength + 1];
    const std::int64_t length = file.Read(text, sizeof text);
    const bool usable = length > 0 && static_cast<std::size_t>(length) <= kMaxStoredLength;
    if (usable) out.Assign(text, static_cast<std::size_t>(length));
    SecureWipe(text, sizeof text);
    return usable;
}

bool FirstInitialisedSlot(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID& out) {
    CK_ULONG count = 0;
    // CK_TRUE lists only slots with a token present. The first one flagged as initialised is
    // taken.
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
    // The new PIN is on disk before the token changes, so a crash after C_SetPIN leaves the file
    // that AdoptEmbeddedSoPin tries first.
    if (!RandomSoPin(fresh) || !WriteSecretFile(PendingPath(dir), fresh)) return false;
    auto* oldPin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(current.c_str()));
    auto* newPin = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(fresh.c_str()));
    const Pkcs11Status changed =
        Pkcs11Call("C_SetPIN", officer.Functions()->C_SetPIN, officer.Handle(), oldPin,
                   static_cast<CK_ULONG>(current.size()), newPin, static_cast<CK_ULONG>(fresh.size()));
    // The token still has current, so the pending file is removed.
    if (!changed.ok()) {
        (void)os::RemoveFile(PendingPath(dir));
        return false;
    }
    return os::RenameSynced(PendingPath(dir), EmbeddedSoPinPath(dir));
}

}  // namespace

std::string EmbeddedSoPinPath(const std::string& dir) { return dir + "/so-pin"; }

bool MakeEmbeddedSoPin(const std::string& dir, SecretText& out) {
    // Emptied first, so out is empty whenever false is returned.
    out.Wipe();
    SecretText fresh;
    if (!RandomSoPin(fresh) || !WriteSecretFile(PendingPath(dir), fresh)) return false;
    // The rename puts a whole, synced file in place; out is filled only after that.
    if (!os::RenameSynced(PendingPath(dir), EmbeddedSoPinPath(dir))) return false;
    out.Assign(fresh.c_str(), fresh.size());
    return true;
}

std::string RefusedSoPinText(const std::string& dir) {
    const os::OwnershipCheck check = os::CheckOwnFile(EmbeddedSoPinPath(dir));
    // A missing file and the person's own file both give empty text.
    if (!check.Foreign()) return {};
    return RefusedFileText("O arquivo do PIN do administrador do token embutido", EmbeddedSoPinPath(dir), check);
}

bool ReadEmbeddedSoPin(const std::string& dir, SecretText& out) { return ReadSecretFile(EmbeddedSoPinPath(dir), out); }

bool AdoptEmbeddedSoPin(CK_FUNCTION_LIST_PTR functions, const std::string& dir, const SecretText& configuredSoPin) {
    // Any existing entry, even a refused one, means there is nothing to take over, so this returns
    // true and leaves it unchanged.
    if (os::Inspect(EmbeddedSoPinPath(dir), os::Links::Follow).kind != os::Kind::Missing) return true;
    CK_SLOT_ID slot = 0;
    if (!FirstInitialisedSlot(functions, slot)) return false;
    Pkcs11Session officer;
    if (!Pkcs11Session::Open(functions, slot, Pkcs11Session::Access::ReadWrite, officer).ok()) return false;

    // A pending PIN from an interrupted replacement is tried first; if the token accepts it, the
    // file is only made private and moved into place.
    SecretText pending;
    if (ReadSecretFile(PendingPath(dir), pending) && officer.Login(CKU_SO, pending).ok())
        return os::MakeFilePrivate(PendingPath(dir)) && os::RenameSynced(PendingPath(dir), EmbeddedSoPinPath(dir));
    // Earlier versions sent the setting's bytes as they stood.
    const SecretText builtIn(kEarlierEmbeddedSoPin, sizeof kEarlierEmbeddedSoPin - 1);
    // The candidates are tried in order and empty ones are skipped. The first successful login
    // leads to a new random PIN; if none works, the store is left as it is and false is returned.
    for (const SecretText* candidate : {&configuredSoPin, &builtIn}) {
        if (candidate->empty()) continue;
        if (officer.Login(CKU_SO, *candidate).ok()) return ReplaceSoPin(officer, dir, *candidate);
    }
    return false;
}
