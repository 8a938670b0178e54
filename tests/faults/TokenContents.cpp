// SPDX-License-Identifier: Apache-2.0
// Reading a token's contents with plain PKCS#11 calls.
#include "tests/faults/TokenContents.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "token/pkcs11/Pkcs11Module.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Any return but CKR_OK becomes a runtime_error naming the function and the numeric code, e.g.
// "reading the token: C_OpenSession gave 3".
void Check(CK_RV rv, const char* function) {
    if (rv != CKR_OK)
        throw std::runtime_error(std::string("reading the token: ") + function + " gave " + std::to_string(rv));
}

CK_SLOT_ID FindToken(CK_FUNCTION_LIST_PTR f, CK_TOKEN_INFO& info) {
    CK_ULONG count = 0;
    // The first call, with a null list, only asks for the count. CK_TRUE limits both calls to
    // slots that hold a token, and the second call may lower count.
    Check(f->C_GetSlotList(CK_TRUE, nullptr, &count), "C_GetSlotList");
    std::vector<CK_SLOT_ID> slots(count);
    Check(f->C_GetSlotList(CK_TRUE, slots.data(), &count), "C_GetSlotList");
    for (CK_ULONG i = 0; i < count; ++i) {
        // The first slot whose token reports CKF_TOKEN_INITIALIZED wins, and info is left holding
        // that token's details for the caller. Slots whose C_GetTokenInfo fails are skipped.
        if (f->C_GetTokenInfo(slots[i], &info) == CKR_OK && (info.flags & CKF_TOKEN_INITIALIZED) != 0) return slots[i];
    }
    throw std::runtime_error("reading the token: no initialised token");
}

// A session that closes itself.
class Session {
public:
    // Opens a read-only serial session, which is enough for logging in and reading. A failure
    // throws before the object exists, so the destructor only ever runs on an open session.
    Session(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot) : m_f(f) {
        Check(f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &m_handle), "C_OpenSession");
    }
    // The close result is ignored, since a destructor has nowhere to report it.
    ~Session() { (void)m_f->C_CloseSession(m_handle); }
    // Not copyable, so each handle is closed once.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    CK_SESSION_HANDLE Handle() const { return m_handle; }

private:
    CK_FUNCTION_LIST_PTR m_f;
    CK_SESSION_HANDLE m_handle = CK_INVALID_HANDLE;
};

// Each try uses its own session, which closes when the function returns, so one PIN's attempt does
// not carry into the next.
bool LoginWorks(CK_FUNCTION_LIST_PTR f, CK_SLOT_ID slot, const std::string& pin) {
    Session session(f, slot);
    auto* text = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
    return f->C_Login(session.Handle(), CKU_USER, text, static_cast<CK_ULONG>(pin.size())) == CKR_OK;
}

// An attribute's bytes; empty when the object does not have it.
Bytes Attribute(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) {
    // The first call, with no buffer, only asks for the length.
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    const CK_RV rv = f->C_GetAttributeValue(session, object, &attribute, 1);
    // A missing attribute, or one the module will not show, reads as empty instead of throwing.
    if (rv == CKR_ATTRIBUTE_TYPE_INVALID || attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
    Check(rv, "C_GetAttributeValue");
    Bytes value(attribute.ulValueLen);
    attribute.pValue = value.data();
    Check(f->C_GetAttributeValue(session, object, &attribute, 1), "C_GetAttributeValue");
    // Trims the value to the length the second call reported.
    value.resize(attribute.ulValueLen);
    return value;
}

// Every object the session sees: the client makes no session objects, and an object a
// module was cut short while making may not say yet that it is a token object.
std::vector<CK_OBJECT_HANDLE> TokenObjects(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session) {
    // An empty template matches every object the session can see. Handles come 32 at a time until
    // a call returns none.
    Check(f->C_FindObjectsInit(session, nullptr, 0), "C_FindObjectsInit");
    std::vector<CK_OBJECT_HANDLE> handles;
    for (;;) {
        CK_OBJECT_HANDLE batch[32];
        CK_ULONG found = 0;
        Check(f->C_FindObjects(session, batch, 32, &found), "C_FindObjects");
        if (found == 0) break;
        handles.insert(handles.end(), batch, batch + found);
    }
    Check(f->C_FindObjectsFinal(session), "C_FindObjectsFinal");
    return handles;
}

TokenObject ReadObject(CK_FUNCTION_LIST_PTR f, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle) {
    TokenObject object;
    const Bytes objectClass = Attribute(f, session, handle, CKA_CLASS);
    object.objectClass = CKO_VENDOR_DEFINED;  // an object cut short before its class
    // Only a value of exactly the class type's size is taken as the class; anything else leaves
    // CKO_VENDOR_DEFINED.
    if (objectClass.size() == sizeof(CK_OBJECT_CLASS))
        object.objectClass = *reinterpret_cast<const CK_OBJECT_CLASS*>(objectClass.data());
    const Bytes label = Attribute(f, session, handle, CKA_LABEL);
    object.label.assign(label.begin(), label.end());
    object.id = Attribute(f, session, handle, CKA_ID);
    // Only certificates and data objects have their value read, so key material never enters the
    // comparison.
    if (object.objectClass == CKO_CERTIFICATE || object.objectClass == CKO_DATA)
        object.value = Attribute(f, session, handle, CKA_VALUE);
    return object;
}

const char* ClassName(CK_OBJECT_CLASS objectClass) {
    switch (objectClass) {
        case CKO_CERTIFICATE:
            return "certificate";
        case CKO_PUBLIC_KEY:
            return "public key";
        case CKO_PRIVATE_KEY:
            return "private key";
        case CKO_DATA:
            return "data";
        default:
            return "other";
    }
}

}  // namespace

TokenContents ReadTokenContents(const std::string& modulePath, const std::vector<std::string>& pins) {
    std::string error;
    const Pkcs11Module module = Pkcs11Module::Load(modulePath, error);
    if (!module.Loaded()) throw std::runtime_error("reading the token: the module did not load");
    CK_FUNCTION_LIST_PTR f = module.ModuleFunctions();

    TokenContents contents;
    CK_TOKEN_INFO info{};
    const CK_SLOT_ID slot = FindToken(f, info);
    contents.tokenLabel.assign(reinterpret_cast<const char*>(info.label), sizeof info.label);
    // Removes the spaces that pad the fixed-size label. For an all-space label find_last_not_of
    // gives npos, npos + 1 wraps to 0, and the label becomes empty.
    contents.tokenLabel.erase(contents.tokenLabel.find_last_not_of(' ') + 1);
    // Stops at the first PIN that logs in. With pins {old, new} and a token that takes both, only
    // index 0 is recorded.
    for (std::size_t i = 0; i < pins.size() && contents.pin < 0; ++i) {
        if (LoginWorks(f, slot, pins[i])) contents.pin = static_cast<int>(i);
    }

    // The reading session is opened after the tries and logged in with the PIN found, so private
    // objects are listed too. With no PIN, only public objects are listed.
    Session session(f, slot);
    if (contents.pin >= 0) {
        const std::string& pin = pins[static_cast<std::size_t>(contents.pin)];
        auto* text = reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
        Check(f->C_Login(session.Handle(), CKU_USER, text, static_cast<CK_ULONG>(pin.size())), "C_Login");
    }
    for (const CK_OBJECT_HANDLE handle : TokenObjects(f, session.Handle())) {
        try {
            // A read that throws for one object does not stop the others.
            contents.objects.push_back(ReadObject(f, session.Handle(), handle));
        } catch (const std::runtime_error& failure) {
            // An object the module cannot show whole is listed as such, to be told apart.
            TokenObject unreadable;
            unreadable.objectClass = CKO_VENDOR_DEFINED;
            unreadable.label = failure.what();
            contents.objects.push_back(unreadable);
        }
    }
    // Sorting with TokenObject's defaulted ordering removes any dependence on handle order, so two
    // reads of the same contents compare equal.
    std::sort(contents.objects.begin(), contents.objects.end());
    // Logs out only when the session logged in; the session itself closes when it goes out of
    // scope.
    if (contents.pin >= 0) (void)f->C_Logout(session.Handle());
    return contents;
}

std::string Describe(const TokenContents& contents) {
    std::ostringstream out;
    // Starts with the label, the PIN index and the object count, e.g. token "T", PIN 0, 2
    // objects:, then gives one indented line per object.
    out << "token \"" << contents.tokenLabel << "\", PIN " << contents.pin << ", " << contents.objects.size()
        << " objects:";
    for (const TokenObject& object : contents.objects) {
        out << "\n  " << ClassName(object.objectClass) << " \"" << object.label << "\" id " << object.id.size()
            << " bytes";
        if (!object.value.empty()) out << ", value " << object.value.size() << " bytes";
        // Data objects also show their value as text, so the library's own label object can be
        // read in a message.
        if (object.objectClass == CKO_DATA)
            out << " \"" << std::string(object.value.begin(), object.value.end()) << "\"";
    }
    return out.str();
}
