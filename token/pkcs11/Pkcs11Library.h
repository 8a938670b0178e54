// SPDX-License-Identifier: Apache-2.0
// The token access library over any PKCS#11 module: the eight calls of TokenLibrary on
// the first slot that holds an initialised token.
//
// Every call takes one lock, so the calls of the main thread and of the certificate
// view worker never meet inside the module; the view hands the certificate to the
// viewer after letting the lock go. Calls that need the user's authority open a
// session, log in with the PIN they carry, and log out and close before returning.
// Three sessions outlive a call: the import index's, from one file of an import command
// to the next and on to the rebuild after the command's probe (ImportIndex.h); the one
// a rebuild's listing hands from pass to pass (ListingPass.h), which any other call
// closes; and the login held for the client (HeldLogin.h, and TokenLibrary.h for when
// it ends). Between calls the library also keeps the enumerators' passes and the own
// label the probe read (OwnLabelCache.h).
// Every copy of a PIN or password lives in a wiping buffer. The client's PINs are
// Windows-1252; they reach the token as UTF-8, as PKCS#11 asks, converted on entry.
//
// A blank (uninitialised) token is present to TOKCMD_GET_INFO and can be formatted;
// every other call answers TOK_ERR_NOT_FORMATTED for it, without sending a PIN, and
// the enumerators list nothing.
// Results: token/TokenLibrary.h, and the CKR_* mapping in Pkcs11Results.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "token/StoreGuard.h"
#include "token/TokenLibrary.h"
#include "token/pkcs11/HeldLogin.h"
#include "token/pkcs11/IdentityObjects.h"
#include "token/pkcs11/ImportIndex.h"
#include "token/pkcs11/ListingPass.h"
#include "token/pkcs11/NameSnapshot.h"
#include "token/pkcs11/OwnLabelCache.h"
#include "token/pkcs11/Pkcs11Call.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "token/pkcs11/Pkcs11Session.h"
#include "token/pkcs11/TokenSlot.h"
#include "token/pkcs11/WriteJournal.h"
#include "x509/Pkcs12File.h"
#include "x509/SecureBytes.h"

class Pkcs11Library : public TokenLibrary {
public:
    struct Options {
        std::string modulePath;
        SecretText soPin;  // the security officer's PIN, which formatting needs (Windows-1252)
        // Shows a certificate (DER) to the person; 0 when it was shown. Called without
        // the library's lock held: it may stay open while other calls run.
        std::function<int(const std::uint8_t*, std::size_t)> viewer;
        // Where the write journal lives (WriteJournal.h); empty: no journal.
        std::string journalDir;
        // Watches the token's files around writing and logging-in calls (the embedded
        // token's); none for a token held elsewhere.
        std::shared_ptr<StoreGuard> storeGuard;
        // The token may still hold a user PIN that an earlier version set as the
        // Windows-1252 bytes typed, and counts no failed tries (the embedded token): a
        // non-ASCII PIN it refuses is tried once in that form, and set anew in UTF-8 when
        // that form opens it.
        bool earlierPinBytes = false;
    };

    // Loads and initialises the module. On failure nullptr, and error holds a plain
    // message in Portuguese (Windows-1252) without any PIN.
    [[nodiscard]] static std::unique_ptr<Pkcs11Library> Load(const Options& options, std::string& error);
    // Over a module already loaded (its function list may be interposed, as tests do).
    [[nodiscard]] static std::unique_ptr<Pkcs11Library> Create(Pkcs11Module module, const Options& options);

    ~Pkcs11Library() override = default;
    Pkcs11Library(const Pkcs11Library&) = delete;
    Pkcs11Library& operator=(const Pkcs11Library&) = delete;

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

    // The last failure inside the library, e.g. "C_Login: CKR_PIN_INCORRECT", for
    // diagnostics. It names functions and codes only, never an argument.
    [[nodiscard]] std::string LastFailure() const;
    [[nodiscard]] std::string StoreFolder() const override;

private:
    Pkcs11Library(Pkcs11Module module, const Options& options);

    // TokCommand's operations (the lock is held).
    int GetInfo(void* labelBuffer, int labelLength, void* slotRecord);
    // Lists the token for its own label, keeping the listing for the rebuild that follows.
    int ReadTokenForOwnLabel(const TokenSlot& slot, std::optional<std::string>& own);
    // Hands the import index, when it was read from the token in slot, to the rebuild
    // that follows the probe ending an import command.
    void ReuseImportIndex(const TokenSlot& slot);
    // pin is the UTF-8 form the token is sent; typed the bytes the person typed, for a
    // token that may hold them (Options::earlierPinBytes).
    int Login(const SecretText& pin, std::string_view typed);
    int ChangePin(const SecretText& currentPin, const SecretText& newPin, std::string_view typedCurrent);
    // Whether typed, refused in UTF-8, may be a PIN an earlier version set in its own bytes.
    [[nodiscard]] bool EarlierFormMayOpen(std::string_view typed) const;
    // C_Login as the user in session with pin, then, where EarlierFormMayOpen, with the
    // typed bytes, whose PIN is then set anew to pin.
    Pkcs11Status LoginUser(Pkcs11Session& session, const SecretText& pin, std::string_view typed);
    int Initialize(const SecretText& userPin);
    // Format's checks before anything is sent: the token, the new PIN's length, an SO PIN
    // and the token's SO PIN state; reads the own label to write back.
    int PrepareFormat(const SecretText& userPin, TokenSlot& slot, std::optional<std::string>& ownLabel);
    // After C_InitToken: the SO sets the user PIN; the user logs in with it, the own
    // label is written back and the login is held for the client.
    int SetUserPinAfterFormat(const TokenSlot& slot, const SecretText& userPin);
    int LoginAfterFormat(const SecretText& userPin, const std::optional<std::string>& ownLabel);
    // A refused PIN: the result, told apart by what the token now says of its counter.
    int RefusedPinResult(const TokenSlot& slot, CK_RV rv);
    int SetLabel(std::string_view label, const SecretText& pin);

    // One step of an enumerator: the next name, taking the snapshot at a pass's first
    // call with list (one of the three below).
    using NameLister = int (Pkcs11Library::*)(const SecretText* pin, std::vector<std::string>& names);
    int NextName(NameSnapshot& snapshot, NameLister list, const SecretText* pin, std::string& name,
                 int* owner = nullptr);
    // For a key pass's names, the owner of each (TokNextPublicKeyOwned): read only for
    // the names several certificates carry in the last certificate pass, else -1.
    int ListKeyOwners(CK_OBJECT_CLASS keyClass, const SecretText* pin, const std::vector<std::string>& names,
                      std::vector<int>& owners);
    // The names that occur more than once, sorted.
    static std::vector<std::string> SharedNames(std::vector<std::string> names);
    int NextPublicKey(char* out, int* owner);
    int NextPrivateKey(const char* pin, char* out, int* owner);
    int ViewCertificate(const char* label, int ordinal);
    int DeleteCertificate(const char* label, int ordinal, const char* pin, int pinLength);
    // The snapshots of the three passes: 0, or the enumerators' result for what failed.
    int ListCertificates(const SecretText* pin, std::vector<std::string>& names);
    int ListPublicKeys(const SecretText* pin, std::vector<std::string>& names);
    int ListPrivateKeys(const SecretText* pin, std::vector<std::string>& names);
    // A read-only session on the token: the one the rebuild's listing keeps, else a new one.
    int ListingSession(Pkcs11Session& session, TokenSlot& slot);

    int ImportCertificate(const std::string& path);
    // The journal of one certificate's import, written before it is stored.
    int BeginCertificateJournal(const ParsedCertificate& certificate, const std::string& label, JournalRecord& journal);
    // Finds the token and makes sure the import index is read from it, in a read/write
    // session it keeps, logged in with pin when one is given (the held login covers it
    // when there is one): 0, or the general result for what failed.
    int OpenImportIndex(const SecretText* pin);
    // Records an import's failure; the import index is read again by the next import.
    int FailImport(const Pkcs11Status& status);
    // Every entry point's first step: the rebuild's listing and the import index are
    // kept only while the calls that use them follow each other (the index also for the
    // probe right after the imports).
    void EnterCall(ListingPass::Step step);
    int ImportPkcs12(const std::string& path, const SecretText& pin, const SecretText& password,
                     const std::string& label);
    // The PKCS#12 import's writes, in the import index's session.
    int StorePkcs12(const Pkcs12Contents& contents, const std::string& label);
    int DeleteByName(std::string_view name, int ordinal, const SecretText& pin);
    int ReadCertificateByName(std::string_view name, int ordinal, std::vector<std::uint8_t>& der);

    // Runs a command that writes to the token or logs in (about `bytes` written) inside
    // the store guard (Pkcs11LibraryStore.cpp): refused when the guard refuses it, and
    // failed, with the last good copy back in place, when what it wrote is not whole
    // on disk.
    int WithStoreGuard(std::size_t bytes, const std::function<int()>& command);
    // Whether what the command wrote so far is whole on disk (always, without a guard).
    Pkcs11Status StoredOnDisk();
    void RestoreStore();
    // The guard's refusal as the command's result.
    int StoreFailure(const std::string& why);
    // What a command may write, for the guard's room check (it adds the copy of what was
    // written, and a margin): a login rewrites the token's own file in place (a block
    // more at most), a label too and maybe its own label object; each object stored takes
    // a file of its own, about twice its value; a PKCS#12 file's certificates (CA
    // certificates included) and key take about its size.
    static constexpr std::size_t kLoginBytes = 4 * 1024;
    static constexpr std::size_t kObjectBytes = 4 * 1024;
    static std::size_t Pkcs12Bytes(const std::string& path);
    static std::size_t CertificateBytes(const std::string& path);

    // Finds the token (lock held); on failure records it and forgets the own label.
    Pkcs11Status Locate(TokenSlot& slot);
    // Finds the token and opens a session on it, logged in as the user when a PIN is
    // given (its length checked against the token's bounds first, as CKR_PIN_LEN_RANGE).
    // 0, or the result `mapping` gives for what failed, which is recorded.
    using ResultMapping = int (*)(CK_RV);
    int OpenTokenSession(Pkcs11Session::Access access, const SecretText* pin, Pkcs11Session& session,
                         ResultMapping mapping, TokenSlot* slotOut = nullptr);
    // Records a failure for LastFailure and returns result; a failure of the token, a
    // session or the device also forgets the own label.
    int Fail(const Pkcs11Status& status, int result);
    int Fail(const std::string& what, int result);
    CK_FUNCTION_LIST_PTR Functions() const { return m_module.Functions(); }
    // Whether a listing in session sees the private keys: the library holds the user's
    // login and the session shares it.
    [[nodiscard]] bool UnderHeldLogin(const Pkcs11Session& session) const {
        return m_held.Holds() && session.UserLoggedIn();
    }

    // The write journal (Pkcs11LibraryJournal.cpp). Finishes the token's pending journal,
    // if any; loggedIn: a session of this process is logged in as the user on it. True
    // when nothing of that token is left pending.
    bool SettleJournal(const TokenSlot& slot, bool loggedIn);
    // Before a multi-object command's first change: 0, or a failure when an earlier
    // journal of the token is still pending or this one cannot be written.
    int BeginJournal(const JournalRecord& record);
    // Whether the journal finished in this call deleted objects of that name already.
    [[nodiscard]] bool SettledDeletionOf(std::string_view name) const;
    // A deletion's journal: the objects' ids and labels are read only when journalling.
    int BeginDeletionJournal(Pkcs11Session& session, const TokenSlot& slot, const IdentityObjects& identity);
    // A later step of the same command (the journal rewritten in place).
    int StepJournal(const JournalRecord& record);
    // After its last change: 0 once the journal is durably gone.
    int EndJournal(const JournalToken& token);
    // A journalled command that failed at status and reports result: a refusal by the
    // token ends the journal with it (what the person is told failed never happens
    // later); a token gone half way keeps it, to be finished when the token is seen again.
    int RefuseJournalled(const JournalToken& token, const Pkcs11Status& status, int result);

    Pkcs11Module m_module;
    HeldLogin m_held;    // declared after the module: let go before the module is finalised
    SecretText m_soPin;  // UTF-8
    bool m_earlierPinBytes = false;
    std::function<int(const std::uint8_t*, std::size_t)> m_viewer;
    WriteJournal m_journal;
    JournalRecord m_settled;  // what the last SettleJournal finished (no objects: nothing)
    std::shared_ptr<StoreGuard> m_storeGuard;

    mutable std::mutex m_mutex;
    NameSnapshot m_certificates;
    NameSnapshot m_publicKeys;
    NameSnapshot m_privateKeys;
    // The names several certificates carried in the last certificate pass, sorted.
    std::vector<std::string> m_sharedNames;
    ListingPass m_pass;         // what a rebuild's listing hands to its next passes
    ImportIndex m_importIndex;  // what one command's imports know of the token
    OwnLabelCache m_ownLabel;   // what TOKCMD_GET_INFO last read of the own label
    std::string m_lastFailure;
};
