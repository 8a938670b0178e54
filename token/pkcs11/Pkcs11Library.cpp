// SPDX-License-Identifier: Apache-2.0
// The library's entry points: argument checks, copies of secrets into wiping buffers,
// the lock, and the guard that keeps every exception inside. The operations themselves
// live in the Pkcs11Library*.cpp files named after them.
#include "token/pkcs11/Pkcs11Library.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <utility>

#include "token/pkcs11/LabelText.h"
#include "token/pkcs11/PinPolicy.h"
#include "token/pkcs11/Pkcs11Results.h"
#include "x509/CertificateDetails.h"
#include "x509/Windows1252.h"

namespace {

// Longest text taken from the caller (PINs, names, labels, paths).
constexpr int kMaxArgument = 4096;
// The caller's PIN buffers of the enumerators hold 256 bytes.
constexpr std::size_t kEnumeratorPinBuffer = 256;

// Every entry point runs its body through this, so any exception the body throws becomes
// TOK_ERR_GENERAL instead of leaving the noexcept boundary; a lock taken inside the lambda is
// released by unwinding before the catch runs.
template <typename Operation>
int Guarded(Operation&& operation) noexcept {
    try {
        return operation();
    } catch (...) {
        return TOK_ERR_GENERAL;
    }
}

// A caller's text with its length passes for 0 to kMaxArgument bytes, and with a null pointer only
// when the length is 0: (nullptr, 0) passes, while (nullptr, 3) and any negative length fail.
bool ValidText(const void* data, int length) {
    return length >= 0 && length <= kMaxArgument && (length == 0 || data != nullptr);
}

// Turns a null pointer, which ValidText allows only with length 0, into an empty literal, so the
// string_view built from it never holds null.
const char* TextOf(const void* data) { return data != nullptr ? static_cast<const char*>(data) : ""; }

// strnlen reads at most limit bytes, so a caller's text without a terminator is cut at limit
// rather than read past it.
std::size_t TerminatedLength(const char* text, std::size_t limit) { return strnlen(text, limit); }

// A PIN as the token takes it: UTF-8, in a wiping buffer, as is every step on the way.
SecretText TokenPin(const void* data, int length) {
    // length has already been checked non-negative by ValidText, or comes from TerminatedLength,
    // so the cast to size_t cannot wrap.
    return SecretWindows1252ToUtf8(std::string_view(TextOf(data), static_cast<std::size_t>(length)));
}

}  // namespace

// When the module fails to load, nullptr is returned with error as Pkcs11Module::Load left it;
// only an exception replaces error with the fixed message, which holds no argument.
std::unique_ptr<Pkcs11Library> Pkcs11Library::Load(const Options& options, std::string& error) {
    try {
        Pkcs11Module module = Pkcs11Module::Load(options.modulePath, error);
        if (!module.Loaded()) return nullptr;
        return Create(std::move(module), options);
    } catch (const std::exception&) {
        error = "N\xE3o foi poss\xEDvel iniciar o acesso ao token.";
        return nullptr;
    }
}

// Refuses a module that is not loaded. The constructor is private, hence new instead of
// make_unique.
std::unique_ptr<Pkcs11Library> Pkcs11Library::Create(Pkcs11Module module, const Options& options) {
    if (!module.Loaded()) return nullptr;
    return std::unique_ptr<Pkcs11Library>(new Pkcs11Library(std::move(module), options));
}

// The SO PIN is converted to UTF-8 once, here, into a wiping buffer, so formatting never handles
// its Windows-1252 form.
Pkcs11Library::Pkcs11Library(Pkcs11Module module, const Options& options)
    : m_module(std::move(module)),
      m_soPin(SecretWindows1252ToUtf8(std::string_view(options.soPin.c_str(), options.soPin.size()))),
      m_earlierPinBytes(options.earlierPinBytes),
      m_viewer(options.viewer),
      m_journal(options.journalDir),
      m_storeGuard(options.storeGuard) {}

// Takes the lock because it may be asked from a thread other than the one whose call wrote
// m_lastFailure.
std::string Pkcs11Library::LastFailure() const {
    std::lock_guard lock(m_mutex);
    return m_lastFailure;
}

// When IsTokenFailure judges status.rv a failure of the token, a session or the device, the cached
// own label, the listing pass and the import index are dropped, so the next probe and listing read
// the token afresh. The held login is not released here, unlike in Locate.
int Pkcs11Library::Fail(const Pkcs11Status& status, int result) {
    if (IsTokenFailure(status.rv)) {
        m_ownLabel.Forget();
        m_pass.Drop();
        m_importIndex.Forget();
    }
    return Fail(status.Describe(), result);
}

// Records the text only and drops nothing cached, which suits the checks the library makes itself,
// such as bad arguments or a blank token.
int Pkcs11Library::Fail(const std::string& what, int result) {
    m_lastFailure = what;
    return result;
}

// A failed search drops all that Fail(Pkcs11Status) drops and also the held login, so a token
// found later starts with no cached label, index or pass and no login; success leaves every cache
// as it is.
Pkcs11Status Pkcs11Library::Locate(TokenSlot& slot) {
    const Pkcs11Status status = FindTokenSlot(Functions(), slot);
    if (status.ok()) return status;
    m_lastFailure = status.Describe();
    m_ownLabel.Forget();  // whatever token comes next is read afresh
    m_pass.Drop();
    m_importIndex.Forget();
    m_held.Release();  // and logged in afresh
    return status;
}

// The order matters. The slot is copied out before the blank check, so a caller still gets a blank
// token's slot. The blank check and the PIN length check both come before the session opens, so no
// PIN is sent that the token could not take. With no PIN, the session is handed back without a
// login and 0 is returned.
int Pkcs11Library::OpenTokenSession(Pkcs11Session::Access access, const SecretText* pin, Pkcs11Session& session,
                                    ResultMapping mapping, TokenSlot* slotOut) {
    TokenSlot slot;
    const Pkcs11Status located = Locate(slot);
    if (!located.ok()) return mapping(located.rv);
    if (slotOut != nullptr) *slotOut = slot;
    if (!slot.Initialised()) return Fail("the token is blank", TOK_ERR_NOT_FORMATTED);
    // A length out of bounds is recorded as "PIN length: CKR_PIN_LEN_RANGE" and reported through
    // mapping as if the token had refused it.
    if (pin != nullptr && !PinLengthAllowed(slot.info, pin->size()))
        return Fail(Pkcs11Fail("PIN length", CKR_PIN_LEN_RANGE), mapping(CKR_PIN_LEN_RANGE));
    const Pkcs11Status opened = Pkcs11Session::Open(Functions(), slot.id, access, session);
    if (!opened.ok()) return Fail(opened, mapping(opened.rv));
    if (pin == nullptr) return 0;
    const Pkcs11Status login = session.Login(CKU_USER, *pin);
    if (!login.ok()) return Fail(login, mapping(login.rv));
    // The first command that carries an accepted PIN finishes what a cut one left.
    (void)SettleJournal(slot, true);
    return 0;
}

// Worked cases: Import after Import, or Info after Import, keeps the index; Import after Info,
// Certificates after Import, or any Other call forgets it. The index thus lives only through a run
// of imports and the one probe that follows it.
void Pkcs11Library::EnterCall(ListingPass::Step step) {
    using Step = ListingPass::Step;
    const Step previous = m_pass.Enter(step);
    // The index serves the imports that follow each other, and the probe right after
    // them, which hands it to the rebuild or forgets it.
    const bool keep = previous == Step::Import && (step == Step::Import || step == Step::Info);
    if (!keep) m_importIndex.Forget();
}

// The lock is held for the whole command, and the step is entered before the switch, so even an
// unknown or malformed operation counts as a call for EnterCall. The two reserved ints are
// ignored.
int Pkcs11Library::TokCommand(int op, void* data1, int len1, void* data2, int len2, int, int) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        EnterCall(op == TOKCMD_GET_INFO ? ListingPass::Step::Info : ListingPass::Step::Other);
        switch (op) {
            case TOKCMD_GET_INFO: {
                const int result = GetInfo(data1, len1, data2);
                m_importIndex.Forget();  // handed to the rebuild, or of no more use
                return result;
            }
            case TOKCMD_LOGOUT:
                m_held.Release();
                return 0;
            case TOKCMD_LOGIN: {
                if (!ValidText(data1, len1)) return Fail("TOKCMD_LOGIN: bad arguments", TOK_ERR_BAD_ARGUMENT);
                // Both forms are kept. pin, converted to UTF-8, is what the token is sent; typed,
                // the caller's own bytes, serves Login's retry for a PIN an earlier version set
                // (Options::earlierPinBytes).
                const SecretText pin = TokenPin(data1, len1);
                const std::string_view typed(TextOf(data1), static_cast<std::size_t>(len1));
                return WithStoreGuard(kLoginBytes, [&] { return Login(pin, typed); });
            }
            case TOKCMD_CHANGE_PIN: {
                if (!ValidText(data1, len1) || !ValidText(data2, len2))
                    return Fail("TOKCMD_CHANGE_PIN: bad arguments", TOK_ERR_BAD_ARGUMENT);
                const SecretText current = TokenPin(data1, len1);
                const SecretText next = TokenPin(data2, len2);
                // Only the current PIN keeps its typed form; the new one reaches ChangePin only in
                // UTF-8.
                const std::string_view typed(TextOf(data1), static_cast<std::size_t>(len1));
                return WithStoreGuard(kLoginBytes, [&] { return ChangePin(current, next, typed); });
            }
            case TOKCMD_INITIALIZE: {
                if (!ValidText(data1, len1)) return Fail("TOKCMD_INITIALIZE: bad arguments", TOK_ERR_BAD_ARGUMENT);
                // This is the new user PIN; the SO PIN that Initialize needs comes from the
                // options and was converted in the constructor.
                const SecretText pin = TokenPin(data1, len1);
                return WithStoreGuard(kLoginBytes, [&] { return Initialize(pin); });
            }
            case TOKCMD_SET_LABEL: {
                if (!ValidText(data1, len1) || !ValidText(data2, len2))
                    return Fail("TOKCMD_SET_LABEL: bad arguments", TOK_ERR_BAD_ARGUMENT);
                // data1 is the label and data2 the PIN. The guard is sized for a login plus one
                // object, because the label may be written as an own label object (OwnLabel.h).
                const SecretText pin = TokenPin(data2, len2);
                const std::string_view label(TextOf(data1), static_cast<std::size_t>(len1));
                return WithStoreGuard(kLoginBytes + kObjectBytes, [&] { return SetLabel(label, pin); });
            }
            default:
                // An unknown op is recorded as unsupported, without dropping any cache.
                return Fail("TokCommand: unknown operation", TOK_ERR_UNSUPPORTED);
        }
    });
}

int Pkcs11Library::TokImportPkcs12(const char* path, const char* pin, int pinLength, const char* password,
                                   const char* name) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        EnterCall(ListingPass::Step::Import);
        // path, password and name are C strings with no length, so below each is read only up to
        // kMaxArgument bytes; only the PIN comes with a length to check.
        if (path == nullptr || name == nullptr || password == nullptr || !ValidText(pin, pinLength))
            return Fail("TokImportPkcs12: bad arguments", TOK_ERR_BAD_ARGUMENT);
        const SecretText pinCopy = TokenPin(pin, pinLength);
        const SecretText passwordUtf8 =
            SecretWindows1252ToUtf8(std::string_view(password, TerminatedLength(password, kMaxArgument)));
        // The caller's display name is turned into a label and stripped of control characters
        // before the import uses it.
        const std::string label =
            LabelWithoutControls(DisplayToLabel(std::string_view(name, TerminatedLength(name, kMaxArgument))));
        const std::string file(path, TerminatedLength(path, kMaxArgument));
        // The guard's room estimate is taken from the file itself through Pkcs12Bytes before the
        // import runs.
        return WithStoreGuard(Pkcs12Bytes(file), [&] { return ImportPkcs12(file, pinCopy, passwordUtf8, label); });
    });
}

// The form without an ordinal passes ordinal 0.
int Pkcs11Library::TokDeleteCertificate(const char* label, const char* pin, int pinLength) {
    return DeleteCertificate(label, 0, pin, pinLength);
}

int Pkcs11Library::TokDeleteCertificateAt(const char* label, int ordinal, const char* pin, int pinLength) {
    return DeleteCertificate(label, ordinal, pin, pinLength);
}

int Pkcs11Library::DeleteCertificate(const char* label, int ordinal, const char* pin, int pinLength) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        EnterCall(ListingPass::Step::Other);
        if (label == nullptr || ordinal < 0 || !ValidText(pin, pinLength))
            return Fail("TokDeleteCertificate: bad arguments", TOK_ERR_BAD_ARGUMENT);
        const SecretText pinCopy = TokenPin(pin, pinLength);
        const std::string_view name(label, TerminatedLength(label, kMaxArgument));
        return WithStoreGuard(kLoginBytes, [&] { return DeleteByName(name, ordinal, pinCopy); });
    });
}

int Pkcs11Library::TokNextCertificate(char* buffer) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        EnterCall(ListingPass::Step::Certificates);
        // A null buffer is refused before NextName is called, so the pass's snapshot does not
        // advance.
        if (buffer == nullptr) return Fail("TokNextCertificate: bad arguments", TOK_ERR_BAD_ARGUMENT);
        std::string name;
        const int result = NextName(m_certificates, &Pkcs11Library::ListCertificates, nullptr, name);
        if (result != 0) return result;
        // name + carriage return + terminator: at most kNameLimit + 2 = TOK_NAME_BUFFER bytes.
        std::memcpy(buffer, name.data(), name.size());
        // Certificate names end in a carriage return before the terminator, unlike the key names
        // below, which end in the terminator only.
        buffer[name.size()] = '\r';
        buffer[name.size() + 1] = '\0';
        return 0;
    });
}

// Both forms ignore the pin argument; the owner pointer is passed on, and it is null for the plain
// form.
int Pkcs11Library::TokNextPublicKey(const char*, char* out) { return NextPublicKey(out, nullptr); }
int Pkcs11Library::TokNextPublicKeyOwned(const char*, char* out, int* owner) { return NextPublicKey(out, owner); }

int Pkcs11Library::NextPublicKey(char* out, int* owner) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        EnterCall(ListingPass::Step::PublicKeys);
        if (out == nullptr) return Fail("TokNextPublicKey: bad arguments", TOK_ERR_BAD_ARGUMENT);
        // Public keys are public objects: the placeholder the caller passes as PIN is not used.
        std::string name;
        // No PIN is handed to the lister, unlike in the private keys' pass.
        const int result = NextName(m_publicKeys, &Pkcs11Library::ListPublicKeys, nullptr, name, owner);
        if (result != 0) return result;
        std::memcpy(out, name.c_str(), name.size() + 1);
        return 0;
    });
}

int Pkcs11Library::TokNextPrivateKey(const char* pin, char* out) { return NextPrivateKey(pin, out, nullptr); }
int Pkcs11Library::TokNextPrivateKeyOwned(const char* pin, char* out, int* owner) {
    return NextPrivateKey(pin, out, owner);
}

int Pkcs11Library::NextPrivateKey(const char* pin, char* out, int* owner) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        EnterCall(ListingPass::Step::PrivateKeys);
        if (out == nullptr || pin == nullptr) return Fail("TokNextPrivateKey: bad arguments", TOK_ERR_BAD_ARGUMENT);
        // The caller's PIN buffer holds 256 bytes, so at most 255 bytes are taken as the PIN; a
        // longer PIN without a terminator is cut there.
        const SecretText pinCopy = TokenPin(pin, static_cast<int>(TerminatedLength(pin, kEnumeratorPinBuffer - 1)));
        std::string name;
        const int result = NextName(m_privateKeys, &Pkcs11Library::ListPrivateKeys, &pinCopy, name, owner);
        if (result != 0) return result;
        std::memcpy(out, name.c_str(), name.size() + 1);
        return 0;
    });
}

int Pkcs11Library::TokViewCertificate(const char* label) { return ViewCertificate(label, 0); }
int Pkcs11Library::TokViewCertificateAt(const char* label, int ordinal) { return ViewCertificate(label, ordinal); }

int Pkcs11Library::ViewCertificate(const char* label, int ordinal) {
    return Guarded([&] {
        // This check runs before the lock is taken and returns without Fail, so a bad argument
        // leaves LastFailure as it was.
        if (label == nullptr || ordinal < 0) return TOK_ERR_BAD_ARGUMENT;
        std::vector<std::uint8_t> der;
        {
            std::lock_guard lock(m_mutex);
            EnterCall(ListingPass::Step::Other);
            const int found =
                ReadCertificateByName(std::string_view(label, TerminatedLength(label, kMaxArgument)), ordinal, der);
            if (found != 0) return found;
            // A missing viewer is reported only after the certificate was found, so a name that
            // matches nothing gives the lookup's result first.
            if (!m_viewer) return Fail("TokViewCertificate: no viewer", TOK_ERR_UNSUPPORTED);
        }
        // The viewer may stay open for minutes: the lock is not held across it, so the
        // main thread's probes and commands go on meanwhile.
        return m_viewer(der.data(), der.size());
    });
}

int Pkcs11Library::TokCertificateDates(const char* label, int ordinal, char* validFrom, char* validUntil) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        EnterCall(ListingPass::Step::Other);
        if (label == nullptr || ordinal < 0 || validFrom == nullptr || validUntil == nullptr)
            return Fail("TokCertificateDates: bad arguments", TOK_ERR_BAD_ARGUMENT);
        std::vector<std::uint8_t> der;
        const int found =
            ReadCertificateByName(std::string_view(label, TerminatedLength(label, kMaxArgument)), ordinal, der);
        if (found != 0) return found;
        // Validity is decoded against the current time; details.ok is false when the bytes do not
        // decode as a certificate.
        const CertificateDetails details = DecodeCertificateDetails(der.data(), der.size(), std::time(nullptr));
        if (!details.ok) return Fail("TokCertificateDates: not a certificate", TOK_ERR_BAD_FILE);
        // Each date is converted from UTF-8 to the display form and cut to TOK_DATE_BUFFER - 1
        // bytes, so with its terminator it fits a buffer of TOK_DATE_BUFFER bytes.
        const auto copy = [](char* out, const std::string& utf8) {
            const std::string text = CutDisplayName(LabelToDisplay(utf8), TOK_DATE_BUFFER - 1);
            std::memcpy(out, text.c_str(), text.size() + 1);
        };
        copy(validFrom, details.notBefore);
        copy(validUntil, details.notAfter);
        return 0;
    });
}

int Pkcs11Library::TokImportCertificate(const char* path) {
    return Guarded([&] {
        std::lock_guard lock(m_mutex);
        // Import as the step keeps the import index for a following import and for the probe after
        // them.
        EnterCall(ListingPass::Step::Import);
        if (path == nullptr) return Fail("TokImportCertificate: bad arguments", TOK_ERR_BAD_ARGUMENT);
        const std::string file(path, TerminatedLength(path, kMaxArgument));
        // As for PKCS#12 imports, the guard's estimate comes from the certificate file before the
        // import runs.
        return WithStoreGuard(CertificateBytes(file), [&] { return ImportCertificate(file); });
    });
}
