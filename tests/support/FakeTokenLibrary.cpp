// SPDX-License-Identifier: Apache-2.0
// The scripted token library's behaviour: a small in-memory token.
#include "tests/support/FakeTokenLibrary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
// Null data gives an empty string and a negative length counts as zero, so Text(p, -1) is ""
// rather than a huge size_t copy; otherwise exactly length bytes are taken, embedded NULs
// included.
std::string Text(const void* data, int length) {
    if (data == nullptr) return {};
    return std::string(static_cast<const char*>(data), static_cast<size_t>(std::max(length, 0)));
}
// Both nullptr and "" become an empty string, so a null PIN compares equal to an empty userPin.
std::string Str(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// Writes name + NUL into a 52-byte buffer, cut to fit.
void WriteName(char* out, const std::string& name, const char* suffix) {
    std::string text = name + suffix;
    // At most TOK_NAME_BUFFER - 1 characters are kept so the NUL always fits; the suffix is added
    // before the cut, so a name that already fills the buffer loses its "\r" first.
    if (text.size() > static_cast<size_t>(TOK_NAME_BUFFER - 1)) text.resize(TOK_NAME_BUFFER - 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
}
}  // namespace

// Appends `times` copies to the same queue ScriptResults feeds, so both accumulate in call order;
// a times of zero or less queues nothing.
void FakeTokenLibrary::ForceResult(const std::string& call, int result, int times) {
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < times; ++i) m_forced[call].push_back(result);
}

void FakeTokenLibrary::ScriptResults(const std::string& call, std::vector<int> results) {
    std::lock_guard lock(m_mutex);
    auto& queue = m_forced[call];
    // Goes behind anything already queued, so earlier forced results are used first.
    queue.insert(queue.end(), results.begin(), results.end());
}

// Takes no lock because every caller already holds m_mutex; pops the front result, and an emptied
// queue stays in the map and just yields nullopt.
std::optional<int> FakeTokenLibrary::Forced(const std::string& key) {
    auto it = m_forced.find(key);
    if (it == m_forced.end() || it->second.empty()) return std::nullopt;
    int result = it->second.front();
    it->second.erase(it->second.begin());
    return result;
}

// Also unlocked for the same reason; each call is logged before any forced result or check, so
// refused and forced calls appear in the log too.
void FakeTokenLibrary::Log(FakeCall call) { m_calls.push_back(std::move(call)); }

std::vector<FakeCall> FakeTokenLibrary::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<FakeCall> FakeTokenLibrary::CallsOf(const std::string& name, int op) const {
    std::lock_guard lock(m_mutex);
    std::vector<FakeCall> out;
    for (const FakeCall& c : m_calls) {
        // A negative op matches every op, so CountOf("TokCommand") counts all operations while
        // CountOf("TokCommand", 2) counts one.
        if (c.name == name && (op < 0 || c.op == op)) out.push_back(c);
    }
    return out;
}

int FakeTokenLibrary::CountOf(const std::string& name, int op) const {
    // Locks only through CallsOf; locking here as well would block on the non-recursive mutex.
    return static_cast<int>(CallsOf(name, op).size());
}

void FakeTokenLibrary::ClearCalls() {
    std::lock_guard lock(m_mutex);
    m_calls.clear();
}

std::vector<std::string> FakeTokenLibrary::CallNames() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const FakeCall& c : m_calls) {
        // TokCommand entries carry their op, the same "TokCommand:<op>" spelling ForceResult keys
        // use.
        out.push_back(c.name == "TokCommand" ? "TokCommand:" + std::to_string(c.op) : c.name);
    }
    return out;
}

int FakeTokenLibrary::TokCommand(int op, void* data1, int len1, void* data2, int len2, int, int) {
    std::lock_guard lock(m_mutex);
    FakeCall call{"TokCommand", op, {}, {len1, len2}};
    // The GET_INFO buffers are outputs filled below, so their incoming bytes are not recorded as
    // text; only the lengths are.
    if (op != TOKCMD_GET_INFO) call.args = {Text(data1, len1), Text(data2, len2)};
    Log(call);
    // An op-specific result is taken before a generic "TokCommand" one; taking one leaves the
    // other queue untouched.
    if (auto forced = Forced("TokCommand:" + std::to_string(op))) return *forced;
    if (auto forced = Forced("TokCommand")) return *forced;
    if (op == TOKCMD_LOGOUT) {  // a login is let go whether the token is there or not
        token.heldLogin = false;
        return 0;
    }
    // Logout is answered before this check, so it succeeds with the token absent; every other op
    // fails here.
    if (!token.present) return TOK_ERR_NO_TOKEN;
    switch (op) {
        case TOKCMD_GET_INFO: {
            char* label = static_cast<char*>(data1);
            // Raw bytes go in unpadded: a 5-byte rawLabel overwrites only the first 5 bytes and
            // leaves the rest of the caller's buffer as it was; neither path writes a NUL.
            if (token.rawLabel) {
                std::memcpy(label, token.rawLabel->data(), std::min<size_t>(32, token.rawLabel->size()));
            } else {
                // The normal label is space-padded to 32: "Keldar" gives 6 letters and 26 spaces,
                // and a label over 32 is cut.
                std::memset(label, ' ', 32);
                std::memcpy(label, token.label.data(), std::min<size_t>(32, token.label.size()));
            }
            if (!token.leaveSlotRecordAlone) static_cast<char*>(data2)[0] = static_cast<char>(token.slot);
            return 0;
        }
        case TOKCMD_LOGIN:
            // Every attempt replaces the login state, so a wrong PIN also drops a login held
            // before.
            token.heldLogin = Text(data1, len1) == token.userPin;
            return token.heldLogin ? 0 : TOK_ERR_PIN_REFUSED;
        case TOKCMD_CHANGE_PIN:
            // Cleared first so a refused change ends any held login too.
            token.heldLogin = false;
            if (Text(data1, len1) != token.userPin) return TOK_ERR_PIN_REFUSED;
            token.userPin = Text(data2, len2);
            token.heldLogin = true;
            return 0;
        // Formatting needs no PIN: it empties every object list together with the owner and date
        // lists kept in step with them, data1 becomes the new PIN, and the label is kept.
        case TOKCMD_INITIALIZE:
            token.certificates.clear();
            token.publicKeys.clear();
            token.privateKeys.clear();
            token.publicKeyOwners.clear();
            token.privateKeyOwners.clear();
            token.certificateDates.clear();
            token.userPin = Text(data1, len1);
            token.heldLogin = true;
            return 0;
        case TOKCMD_SET_LABEL:
            // data1 is the new label, data2 the PIN that authorises it.
            if (Text(data2, len2) != token.userPin) return TOK_ERR_PIN_REFUSED;
            token.label = Text(data1, len1);
            return 0;
        default:
            return TOK_ERR_UNSUPPORTED;
    }
}

int FakeTokenLibrary::TokImportPkcs12(const char* path, const char* pin, int pinLength, const char* password,
                                      const char* name) {
    std::lock_guard lock(m_mutex);
    Log({"TokImportPkcs12", -1, {Str(path), Str(pin), Str(password), Str(name)}, {pinLength}});
    if (auto forced = Forced("TokImportPkcs12")) return *forced;
    if (!token.present) return TOK_ERR_NO_TOKEN;
    // The PIN is read by length but the password by NUL termination, so a null password equals an
    // empty pkcs12Password.
    if (Text(pin, pinLength) != token.userPin) return TOK_ERR_PIN_REFUSED;
    if (!token.importableFiles.count(Str(path))) return TOK_ERR_BAD_FILE;
    if (Str(password) != token.pkcs12Password) return TOK_ERR_WRONG_PASSWORD;
    // Progress goes from 0 through `objects` inclusive: with two chain authorities objects is 5
    // and six reports go out, 0/5 to 5/5.
    const int objects = 3 + token.pkcs12ChainAuthorities;
    for (int done = 0; done <= objects; ++done) ReportObjectsStored(done, objects);
    // The caller's name is used for all three objects and no owner or date entries are added, so
    // these keys read as owner -1 and the certificate has no dates.
    token.certificates.push_back(Str(name));
    token.publicKeys.push_back(Str(name));
    token.privateKeys.push_back(Str(name));
    ReportAuthoritiesLeftOut(token.pkcs12OtherAuthorities);
    return 0;
}

int FakeTokenLibrary::TokDeleteCertificate(const char* label, const char* pin, int pinLength) {
    std::lock_guard lock(m_mutex);
    Log({"TokDeleteCertificate", -1, {Str(label), Str(pin)}, {pinLength}});
    if (auto forced = Forced("TokDeleteCertificate")) return *forced;
    if (!token.present) return TOK_ERR_NO_TOKEN;
    if (Text(pin, pinLength) != token.userPin) return TOK_ERR_PIN_REFUSED;
    std::string name = Str(label);
    // The combined size before and after decides the result: TOK_ERR_NOT_FOUND only when no
    // certificate or key had the name.
    size_t before = token.certificates.size() + token.publicKeys.size() + token.privateKeys.size();
    // Every object of the name goes, with what the lists in step with it say of it.
    const auto eraseNamed = [&](std::vector<std::string>& list, auto& inStep) {
        // Walking backwards keeps the unvisited indices valid after an erase; the in-step list
        // loses an entry only when it is long enough to have one at i.
        for (size_t i = list.size(); i-- > 0;) {
            if (list[i] != name) continue;
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < inStep.size()) inStep.erase(inStep.begin() + static_cast<std::ptrdiff_t>(i));
        }
    };
    eraseNamed(token.certificates, token.certificateDates);
    eraseNamed(token.publicKeys, token.publicKeyOwners);
    eraseNamed(token.privateKeys, token.privateKeyOwners);
    size_t after = token.certificates.size() + token.publicKeys.size() + token.privateKeys.size();
    return before != after ? 0 : TOK_ERR_NOT_FOUND;
}

int FakeTokenLibrary::TokNextCertificate(char* buffer) {
    std::lock_guard lock(m_mutex);
    Log({"TokNextCertificate", -1, {Str(buffer)}, {}});
    if (auto forced = Forced("TokNextCertificate")) return *forced;
    // Running off the end, or an absent token, rewinds the cursor, so the call after TOK_ERR_END
    // starts from the first certificate again.
    if (!token.present || m_nextCertificate >= token.certificates.size()) {
        m_nextCertificate = 0;
        return TOK_ERR_END;
    }
    WriteName(buffer, token.certificates[m_nextCertificate++], token.certificateNamesWithoutCr ? "" : "\r");
    return 0;
}

// Viewing by name alone logs ordinal -1 but looks up ordinal 0, the first certificate of the name.
int FakeTokenLibrary::TokViewCertificate(const char* label) { return ViewCertificate(Str(label), -1); }

int FakeTokenLibrary::TokViewCertificateAt(const char* label, int ordinal) {
    return ViewCertificate(Str(label), ordinal);
}

int FakeTokenLibrary::ViewCertificate(const std::string& name, int ordinal) {
    {
        // The lock is scoped so onView runs unlocked and may call back into this object without
        // deadlocking; a forced or failing view never reaches it.
        std::lock_guard lock(m_mutex);
        FakeCall call{"TokViewCertificate", -1, {name}, {}};
        call.ordinal = ordinal;
        Log(call);
        if (auto forced = Forced("TokViewCertificate")) return *forced;
        if (!token.present) return TOK_ERR_NO_TOKEN;
        if (CertificateIndex(name, std::max(ordinal, 0)) < 0) return TOK_ERR_NOT_FOUND;
    }
    if (onView) onView(name);
    return 0;
}

int FakeTokenLibrary::CertificateIndex(const std::string& name, int ordinal) const {
    int seen = 0;
    // Counts matches in list order: for {"A", "B", "A"}, ordinal 1 of "A" is index 2 and ordinal 2
    // gives -1; a negative ordinal never matches.
    for (size_t i = 0; i < token.certificates.size(); ++i) {
        if (token.certificates[i] != name) continue;
        if (seen++ == ordinal) return static_cast<int>(i);
    }
    return -1;
}

int FakeTokenLibrary::TokDeleteCertificateAt(const char* label, int ordinal, const char* pin, int pinLength) {
    std::lock_guard lock(m_mutex);
    // Logged and forced under the by-name call's key, so one ForceResult covers both delete entry
    // points.
    FakeCall call{"TokDeleteCertificate", -1, {Str(label), Str(pin)}, {pinLength}};
    call.ordinal = ordinal;
    Log(call);
    if (auto forced = Forced("TokDeleteCertificate")) return *forced;
    if (!token.present) return TOK_ERR_NO_TOKEN;
    if (Text(pin, pinLength) != token.userPin) return TOK_ERR_PIN_REFUSED;
    const std::string name = Str(label);
    const int index = CertificateIndex(name, ordinal);
    if (index < 0) return TOK_ERR_NOT_FOUND;
    // Read before the erase: true when this is the only certificate of the name, the one case
    // where keys with no owner go as well.
    const bool lastOfName = CertificateIndex(name, 1) < 0;
    token.certificates.erase(token.certificates.begin() + index);
    if (static_cast<size_t>(index) < token.certificateDates.size())
        token.certificateDates.erase(token.certificateDates.begin() + index);
    // Its keys go; those of the later certificates of the name move up one ordinal.
    const auto dropKeys = [&](std::vector<std::string>& keys, std::vector<int>& owners) {
        // Pads the owner list with -1 so every key has an entry; the padding stays after the call.
        owners.resize(keys.size(), -1);
        for (size_t i = keys.size(); i-- > 0;) {
            if (keys[i] != name) continue;
            // With certificates "A" at ordinals 0, 1, 2, deleting ordinal 1 drops owner-1 keys,
            // turns owner-2 keys into 1, and keeps owner-0 and unowned keys.
            if (owners[i] == ordinal || (owners[i] < 0 && lastOfName)) {
                keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
                owners.erase(owners.begin() + static_cast<std::ptrdiff_t>(i));
            } else if (owners[i] > ordinal) {
                --owners[i];
            }
        }
    };
    dropKeys(token.publicKeys, token.publicKeyOwners);
    dropKeys(token.privateKeys, token.privateKeyOwners);
    return 0;
}

int FakeTokenLibrary::TokCertificateDates(const char* label, int ordinal, char* validFrom, char* validUntil) {
    std::lock_guard lock(m_mutex);
    FakeCall call{"TokCertificateDates", -1, {Str(label)}, {}};
    call.ordinal = ordinal;
    Log(call);
    if (auto forced = Forced("TokCertificateDates")) return *forced;
    if (!token.present) return TOK_ERR_NO_TOKEN;
    const int index = CertificateIndex(Str(label), ordinal);
    // A certificate found by name but lacking a date entry reports TOK_ERR_NOT_FOUND, like an
    // unknown one.
    if (index < 0 || static_cast<size_t>(index) >= token.certificateDates.size()) return TOK_ERR_NOT_FOUND;
    const auto& [from, until] = token.certificateDates[static_cast<size_t>(index)];
    // snprintf bounded by TOK_DATE_BUFFER cuts longer dates and always NUL-terminates.
    std::snprintf(validFrom, TOK_DATE_BUFFER, "%s", from.c_str());
    std::snprintf(validUntil, TOK_DATE_BUFFER, "%s", until.c_str());
    return 0;
}

int FakeTokenLibrary::TokImportCertificate(const char* path) {
    std::lock_guard lock(m_mutex);
    Log({"TokImportCertificate", -1, {Str(path)}, {}});
    if (auto forced = Forced("TokImportCertificate")) return *forced;
    if (!token.present) return TOK_ERR_NO_TOKEN;
    auto it = token.importableFiles.find(Str(path));
    if (it == token.importableFiles.end()) return TOK_ERR_BAD_FILE;
    // Needs no PIN and adds only a certificate, named by the map entry, with no keys or dates.
    token.certificates.push_back(it->second);
    return 0;
}

int FakeTokenLibrary::TokNextPublicKey(const char* pin, char* out) { return NextPublicKey(pin, out, nullptr); }
int FakeTokenLibrary::TokNextPublicKeyOwned(const char* pin, char* out, int* owner) {
    return NextPublicKey(pin, out, owner);
}
int FakeTokenLibrary::TokNextPrivateKey(const char* pin, char* out) { return NextPrivateKey(pin, out, nullptr); }
int FakeTokenLibrary::TokNextPrivateKeyOwned(const char* pin, char* out, int* owner) {
    return NextPrivateKey(pin, out, owner);
}

namespace {
// Keys past the end of the owner list belong to no certificate.
int OwnerAt(const std::vector<int>& owners, size_t index) { return index < owners.size() ? owners[index] : -1; }
}  // namespace

int FakeTokenLibrary::NextPublicKey(const char* pin, char* out, int* owner) {
    std::lock_guard lock(m_mutex);
    // The PIN is logged but never checked for public keys.
    Log({"TokNextPublicKey", -1, {Str(pin)}, {}});
    if (auto forced = Forced("TokNextPublicKey")) return *forced;
    if (!token.present || m_nextPublicKey >= token.publicKeys.size()) {
        m_nextPublicKey = 0;
        return TOK_ERR_END;
    }
    // The owner is written before the cursor moves, so it describes the same key as the name.
    if (owner != nullptr) *owner = OwnerAt(token.publicKeyOwners, m_nextPublicKey);
    WriteName(out, token.publicKeys[m_nextPublicKey++], "");
    return 0;
}

int FakeTokenLibrary::NextPrivateKey(const char* pin, char* out, int* owner) {
    std::lock_guard lock(m_mutex);
    Log({"TokNextPrivateKey", -1, {Str(pin)}, {}});
    if (auto forced = Forced("TokNextPrivateKey")) return *forced;
    if (!token.present) {
        m_nextPrivateKey = 0;
        // An absent token reports TOK_ERR_SESSION here, not TOK_ERR_NO_TOKEN as elsewhere.
        return TOK_ERR_SESSION;
    }
    // A refused PIN leaves the cursor where it was, so a retry with the right PIN continues from
    // the same key.
    if (Str(pin) != token.userPin) return TOK_ERR_PIN_REFUSED;
    if (m_nextPrivateKey >= token.privateKeys.size()) {
        m_nextPrivateKey = 0;
        return TOK_ERR_END;
    }
    if (owner != nullptr) *owner = OwnerAt(token.privateKeyOwners, m_nextPrivateKey);
    WriteName(out, token.privateKeys[m_nextPrivateKey++], "");
    return 0;
}
