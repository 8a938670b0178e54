// The token access library: eight calls, each returning 0 for success. The client's
// procedures call the free functions below, which forward to the library installed with
// SetTokenLibrary; implementations are `Pkcs11Library` (any PKCS#11 module) and, in
// tests, a scripted fake. Texts are Windows-1252 and NUL-terminated; lengths count
// characters without the terminator.
#pragma once

// TokCommand operations.
constexpr int TOKCMD_GET_INFO = 0;     // data1: 32-byte label buffer (space-filled), 32; data2: 2-byte slot record
constexpr int TOKCMD_INITIALIZE = 1;   // data1: new user PIN, length
constexpr int TOKCMD_CHANGE_PIN = 2;   // data1: current PIN, length; data2: new PIN, length
constexpr int TOKCMD_SET_LABEL = 5;    // data1: new label, length; data2: PIN, length
constexpr int TOKCMD_LOGIN = 6;        // data1: PIN, length

// Results beyond 0.
constexpr int TOK_ERR_GENERAL = -1;           // any failure not listed below
constexpr int TOK_ERR_NO_TOKEN = -2;          // no initialised token in any slot, or it went away
constexpr int TOK_ERR_BAD_ARGUMENT = -3;      // a missing buffer, a length out of range
constexpr int TOK_ERR_NOT_FOUND = -4;         // no object carries the name
constexpr int TOK_ERR_BAD_FILE = -5;          // unreadable, too large, or not what it should be
constexpr int TOK_ERR_WRONG_PASSWORD = -6;    // a PKCS#12 password the file refuses
constexpr int TOK_ERR_UNSUPPORTED = -7;       // a key or command the token does not take
constexpr int TOK_ERR_PIN_LEN = -8;           // a PIN of a length the token does not take
constexpr int TOK_ERR_PIN_BLOCKED = -9;       // login and PIN change: the token has locked the PIN or let it
                                              // expire (elsewhere such a PIN is TOK_ERR_PIN_REFUSED)
constexpr int TOK_ERR_END = -10;              // an enumerator has handed out every name
constexpr int TOK_ERR_PIN_REFUSED = -11;      // the PIN is wrong, locked or expired: forget it
constexpr int TOK_ERR_SESSION = -12;          // the token could not be read (session, device)

// Size of the buffers of the three enumerators.
constexpr int TOK_NAME_BUFFER = 52;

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
};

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
