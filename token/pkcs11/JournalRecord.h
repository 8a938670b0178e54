// SPDX-License-Identifier: Apache-2.0
// What the write journal holds for one command that writes objects on one token: which
// token (serial number, manufacturer, model), how far the command got, the objects it
// creates, replaces or destroys, each by class, label and print (ObjectPrint.h), and how
// many nameless objects the token held before it created any. The text form is one line
// per item, every value in hexadecimal, and ends with a line of its own, so a cut file
// reads as broken.
#pragma once

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "token/pkcs11/ObjectPrint.h"

struct JournalToken {
    std::string serial;  // CK_TOKEN_INFO's fields, trailing spaces removed
    std::string manufacturer;
    std::string model;

    bool operator==(const JournalToken&) const = default;
};

[[nodiscard]] JournalToken JournalTokenOf(const CK_TOKEN_INFO& info);

struct JournalObject {
    enum class Role {
        Identity,    // the key pair or certificate an import stores (and replaces)
        Authority,   // a CA certificate an import stores; it was not on the token before
        Doomed,      // an object a deletion destroys
        Superseded,  // an older copy of the identity that a replacing import destroys
    };
    Role role = Role::Identity;
    CK_OBJECT_CLASS objectClass = CKO_DATA;
    std::string label;  // CKA_LABEL as stored (UTF-8)
    ObjectPrint print;  // its class is objectClass
    int before = 0;     // stored objects: how many the token held with this print before

    bool operator==(const JournalObject&) const = default;
};

struct JournalRecord {
    enum class Step {
        Storing,    // an import is creating its objects: undone by destroying them
        Replacing,  // the new copy is whole, the older one goes: completed
        Deleting,   // a deletion: completed
    };
    JournalToken token;
    Step step = Step::Storing;
    std::vector<JournalObject> objects;
    // An import: the nameless objects (ObjectPrint.h) on the token before it stored any,
    // counted in a login (all of them) or not (the public ones).
    int namelessBefore = 0;
    bool countedInLogin = true;

    // Whether finishing it may need to see or destroy a private object (a login): a
    // private key, or an import's unfinished objects, which modules keep private until
    // their template says otherwise.
    [[nodiscard]] bool NeedsLogin() const;
    bool operator==(const JournalRecord&) const = default;
};

[[nodiscard]] std::string FormatJournal(const JournalRecord& record);
// nullopt for a text that is not a whole journal.
[[nodiscard]] std::optional<JournalRecord> ParseJournal(const std::string& text);

// The file name of a token's journal: one per token, after its serial number.
[[nodiscard]] std::string JournalFileName(const JournalToken& token);
