// SPDX-License-Identifier: Apache-2.0
// A scripted token library for behaviour tests: token contents, presence a test can
// switch, a forced result for any call, and a log of every call with copies of its
// arguments. Thread-safe (the view worker calls it).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "token/TokenLibrary.h"

struct FakeToken {
    bool present = true;
    std::string label = "Keldar";         // written space-padded into the 32-byte buffer
    std::optional<std::string> rawLabel;  // when set: these bytes are copied as they stand (up to 32)
    int slot = 0;                         // written into the slot record's first byte
    bool leaveSlotRecordAlone = false;
    std::vector<std::string> certificates;  // names as the enumerator hands them out, "\r" appended
    bool certificateNamesWithoutCr = false;
    std::vector<std::string> publicKeys;
    std::vector<std::string> privateKeys;
    // Which certificate of its name each key belongs to (its ordinal), in step with the
    // key lists; a key without an entry here belongs to none of them (-1).
    std::vector<int> publicKeyOwners;
    std::vector<int> privateKeyOwners;
    // The validity of each certificate (from, until), in step with `certificates`; a
    // certificate without an entry has no dates to give.
    std::vector<std::pair<std::string, std::string>> certificateDates;
    std::string userPin = "MARIGOLD";
    // Files TokImportCertificate / TokImportPkcs12 accept, by path: the certificate name
    // they add.
    std::map<std::string, std::string> importableFiles;
    std::string pkcs12Password;
    // What a PKCS#12 import reports as it goes: the chain's CA certificates it stores
    // beside the key pair and certificate, and the file's other CA certificates it leaves out.
    int pkcs12ChainAuthorities = 0;
    int pkcs12OtherAuthorities = 0;
    // The login the library holds for the client: taken by a successful login, PIN
    // change or format, let go by TOKCMD_LOGOUT.
    bool heldLogin = false;
};

struct FakeCall {
    std::string name;               // "TokCommand", "TokNextCertificate", ...
    int op = -1;                    // TokCommand's op
    std::vector<std::string> args;  // copies of the text arguments, in order
    std::vector<int> lengths;       // the length arguments, in order
    // The calls that name a certificate by name and ordinal, and the key enumerators that
    // tell the owner, are logged under the name of the call they extend, with the
    // ordinal here (-1 for the calls by name alone and for the enumerators).
    int ordinal = -1;
};

class FakeTokenLibrary final : public TokenLibrary {
public:
    FakeToken token;

    // The next `times` calls of `call` return `result` without acting. `call` is the
    // function name, or "TokCommand:<op>" for one operation.
    void ForceResult(const std::string& call, int result, int times = 1);
    // A sequence of results for the next calls of `call` (then normal behaviour).
    void ScriptResults(const std::string& call, std::vector<int> results);
    // Runs inside TokViewCertificate (outside the library's lock), as if the viewer were open.
    std::function<void(const std::string& label)> onView;

    std::vector<FakeCall> Calls() const;
    std::vector<FakeCall> CallsOf(const std::string& name, int op = -1) const;
    int CountOf(const std::string& name, int op = -1) const;
    void ClearCalls();
    // Names of all calls in order ("TokCommand:0", "TokNextCertificate", ...).
    std::vector<std::string> CallNames() const;

    int TokCommand(int op, void* data1, int len1, void* data2, int len2, int reserved1, int reserved2) override;
    int TokImportPkcs12(const char* path, const char* pin, int pinLength, const char* password,
                        const char* name) override;
    int TokDeleteCertificate(const char* label, const char* pin, int pinLength) override;
    int TokNextCertificate(char* buffer) override;
    int TokViewCertificate(const char* label) override;
    int TokImportCertificate(const char* path) override;
    int TokNextPublicKey(const char* pin, char* out) override;
    int TokNextPrivateKey(const char* pin, char* out) override;
    int TokViewCertificateAt(const char* label, int ordinal) override;
    int TokDeleteCertificateAt(const char* label, int ordinal, const char* pin, int pinLength) override;
    int TokCertificateDates(const char* label, int ordinal, char* validFrom, char* validUntil) override;
    int TokNextPublicKeyOwned(const char* pin, char* out, int* owner) override;
    int TokNextPrivateKeyOwned(const char* pin, char* out, int* owner) override;

private:
    // The index in token.certificates of the ordinal-th certificate named so, or -1.
    int CertificateIndex(const std::string& name, int ordinal) const;
    int NextPublicKey(const char* pin, char* out, int* owner);
    int NextPrivateKey(const char* pin, char* out, int* owner);
    int ViewCertificate(const std::string& name, int ordinal);

    std::optional<int> Forced(const std::string& key);
    void Log(FakeCall call);

    mutable std::mutex m_mutex;
    std::vector<FakeCall> m_calls;
    std::map<std::string, std::vector<int>> m_forced;
    size_t m_nextCertificate = 0;
    size_t m_nextPublicKey = 0;
    size_t m_nextPrivateKey = 0;
};
