// SPDX-License-Identifier: Apache-2.0
// The token access library: eight calls, each returning 0 for success. The client's
// procedures call the free functions below, which forward to the library installed with
// SetTokenLibrary; implementations are `Pkcs11Library` (any PKCS#11 module) and, in
// tests, a scripted fake. Texts are Windows-1252 and NUL-terminated; lengths count
// characters without the terminator.
#pragma once

#include <string>

// TokCommand operations.
constexpr int TOKCMD_GET_INFO = 0;    // data1: 32-byte label buffer (space-filled), 32; data2: 2-byte slot record
constexpr int TOKCMD_INITIALIZE = 1;  // data1: new user PIN, length
constexpr int TOKCMD_CHANGE_PIN = 2;  // data1: current PIN, length; data2: new PIN, length
constexpr int TOKCMD_SET_LABEL = 5;   // data1: new label, length; data2: PIN, length
constexpr int TOKCMD_LOGIN = 6;       // data1: PIN, length
constexpr int TOKCMD_LOGOUT = 7;      // no data: the client has forgotten its PIN

// Results beyond 0.
constexpr int TOK_ERR_GENERAL = -1;            // any failure not listed below
constexpr int TOK_ERR_NO_TOKEN = -2;           // no initialised token in any slot, or it went away
constexpr int TOK_ERR_BAD_ARGUMENT = -3;       // a missing buffer, a length out of range
constexpr int TOK_ERR_NOT_FOUND = -4;          // no object carries the name
constexpr int TOK_ERR_BAD_FILE = -5;           // unreadable, too large, or not what it should be
constexpr int TOK_ERR_WRONG_PASSWORD = -6;     // a PKCS#12 password the file refuses
constexpr int TOK_ERR_UNSUPPORTED = -7;        // a key or command the token does not take
constexpr int TOK_ERR_PIN_LEN = -8;            // a PIN of a length the token does not take
constexpr int TOK_ERR_PIN_BLOCKED = -9;        // login and PIN change: the token has locked the PIN or let it
                                               // expire (elsewhere such a PIN is TOK_ERR_PIN_REFUSED)
constexpr int TOK_ERR_END = -10;               // an enumerator has handed out every name
constexpr int TOK_ERR_PIN_REFUSED = -11;       // the PIN is wrong, locked or expired: forget it
constexpr int TOK_ERR_SESSION = -12;           // the token could not be read (session, device)
constexpr int TOK_ERR_PIN_FINAL_TRY = -13;     // login and PIN change: PIN refused, one try left before the lock
constexpr int TOK_ERR_PIN_COUNT_LOW = -14;     // login and PIN change: PIN refused, the token counts the failures
constexpr int TOK_ERR_NOT_FORMATTED = -15;     // the token is blank (not initialised): only formatting works
constexpr int TOK_ERR_WRITE_REFUSED = -16;     // certificate import: the token refused the write (read-only,
                                               // write-protected, or a login needed); nothing was written
constexpr int TOK_ERR_NO_SO_PIN = -17;         // format: no SO PIN is configured for this token; nothing was sent
constexpr int TOK_ERR_SO_PIN_LOCKED = -18;     // format: the token has locked its SO PIN; nothing was sent
constexpr int TOK_ERR_SO_PIN_FINAL_TRY = -19;  // format: one SO PIN try is left; the library does not spend it
constexpr int TOK_ERR_STORE_FULL = -20;        // the disk holding the token's files (the embedded token) has no
                                               // room for the command; nothing of it stays on the token

// Size of the buffers of the three enumerators.
constexpr int TOK_NAME_BUFFER = 52;
// Size of each buffer TokCertificateDates fills.
constexpr int TOK_DATE_BUFFER = 64;

// The login the library holds. A successful TOKCMD_LOGIN, TOKCMD_CHANGE_PIN or
// TOKCMD_INITIALIZE leaves the token logged in with the PIN the client now caches: the
// library keeps one session open for it, so the calls that carry no PIN
// (TokImportCertificate) write with the user's authority on tokens that want a login for
// any write, and see the private keys. While that login lasts, the token does not check
// the PIN that other calls carry. It ends when the client forgets its PIN (the client
// sends TOKCMD_LOGOUT whenever it empties a PIN it held, and after a factory PIN it does
// not cache), at the next TOKCMD_LOGIN (which logs in afresh, so a wrong PIN is never
// taken for the held one), when a probe finds no token or another one, and when the
// session stops working.
class TokenLibrary {
public:
    virtual ~TokenLibrary() = default;

    virtual int TokCommand(int op, void* data1, int len1, void* data2, int len2, int reserved1, int reserved2) = 0;
    virtual int TokImportPkcs12(const char* path, const char* pin, int pinLength, const char* password,
                                const char* name) = 0;
    virtual int TokDeleteCertificate(const char* label, const char* pin, int pinLength) = 0;
    // buffer: 52 bytes; on 0 it holds the name followed by a carriage return.
    virtual int TokNextCertificate(char* buffer) = 0;
    virtual int TokViewCertificate(const char* label) = 0;
    virtual int TokImportCertificate(const char* path) = 0;
    // out: 52 bytes; on 0 it holds the label, NUL-terminated.
    virtual int TokNextPublicKey(const char* pin, char* out) = 0;
    virtual int TokNextPrivateKey(const char* pin, char* out) = 0;
    // The folder holding the token's files on this computer (the embedded token's data
    // folder), for a message about its disk; empty for a token held elsewhere.
    [[nodiscard]] virtual std::string StoreFolder() const { return {}; }

    // Several certificates may carry one name: a renewed certificate keeps the name of
    // the one it replaces. TokNextCertificate hands out each of them, and an ordinal tells
    // them apart: 0 for the first of that name in the order TokNextCertificate hands them
    // out, 1 for the second, and so on. The calls above that take a name alone act on the
    // first. An ordinal past the last certificate of the name designates none
    // (TOK_ERR_NOT_FOUND).
    virtual int TokViewCertificateAt(const char* label, int ordinal) = 0;
    virtual int TokDeleteCertificateAt(const char* label, int ordinal, const char* pin, int pinLength) = 0;
    // The dates between which that certificate is valid, as the viewer shows them, into
    // two buffers of TOK_DATE_BUFFER bytes.
    virtual int TokCertificateDates(const char* label, int ordinal, char* validFrom, char* validUntil) = 0;
    // The key enumerators, which also tell the ordinal of the certificate of the key's
    // own name that the key belongs to, or -1 when it belongs to none of them or to more
    // than one. They share their position with the calls without an owner.
    virtual int TokNextPublicKeyOwned(const char* pin, char* out, int* owner) = 0;
    virtual int TokNextPrivateKeyOwned(const char* pin, char* out, int* owner) = 0;
};

// What an import tells the client while it runs, beyond its result. The command that
// starts an import installs a listener for the length of the call (ImportListening); the
// library calls it on the calling thread, never while no import runs.
class ImportListener {
public:
    virtual ~ImportListener() = default;
    // done of the total objects the import stores are on the token (done 0 first).
    virtual void ObjectsStored(int done, int total) = 0;
    // The file's CA certificates outside the chain of its own certificate: not stored.
    virtual void AuthoritiesLeftOut(int count) = 0;
};

// Installs the listener (not owned) for its lifetime, and takes it away again.
class ImportListening {
public:
    explicit ImportListening(ImportListener& listener);
    ~ImportListening();
    ImportListening(const ImportListening&) = delete;
    ImportListening& operator=(const ImportListening&) = delete;

private:
    ImportListener* m_previous;
};

// For libraries: tell the listener, when there is one.
void ReportObjectsStored(int done, int total);
void ReportAuthoritiesLeftOut(int count);

// Installs the library that the calls below use (not owned); nullptr uninstalls.
void SetTokenLibrary(TokenLibrary* library);
TokenLibrary* CurrentTokenLibrary();

int TokCommand(int op, void* data1, int len1, void* data2, int len2, int reserved1, int reserved2);
int TokImportPkcs12(const char* path, const char* pin, int pinLength, const char* password, const char* name);
int TokDeleteCertificate(const char* label, const char* pin, int pinLength);
int TokNextCertificate(char* buffer);
int TokViewCertificate(const char* label);
int TokImportCertificate(const char* path);
int TokNextPublicKey(const char* pin, char* out);
int TokNextPrivateKey(const char* pin, char* out);
// The installed library's StoreFolder(); empty without one.
std::string TokStoreFolder();
int TokViewCertificateAt(const char* label, int ordinal);
int TokDeleteCertificateAt(const char* label, int ordinal, const char* pin, int pinLength);
int TokCertificateDates(const char* label, int ordinal, char* validFrom, char* validUntil);
int TokNextPublicKeyOwned(const char* pin, char* out, int* owner);
int TokNextPrivateKeyOwned(const char* pin, char* out, int* owner);
