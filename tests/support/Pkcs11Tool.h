// SPDX-License-Identifier: Apache-2.0
// OpenSC's pkcs11-tool as the interop peer of the token tests: it lists what the library
// stored, logs in with a PIN the library set, signs with a key the library imported.
#pragma once

#include <string>
#include <vector>

#include "tests/support/Pkcs11ToolProcess.h"

// One object of `pkcs11-tool --list-objects`.
struct ListedObject {
    std::string kind;   // "Certificate", "Public Key", "Private Key", "Data"
    std::string label;  // as printed (UTF-8)
    std::string id;     // CKA_ID in hexadecimal, lower case; empty when none
    std::string usage;  // the "Usage:" line of keys
};

std::vector<ListedObject> ParseObjectList(const std::string& output);

class Pkcs11Tool {
public:
    explicit Pkcs11Tool(std::string modulePath) : m_module(std::move(modulePath)) {}

    // pkcs11-tool --module M <arguments...>
    ProgramResult Run(const std::vector<std::string>& arguments) const;
    // --list-objects, logged in when a PIN is given.
    std::vector<ListedObject> ListObjects(const std::string& pin = {}) const;
    // Whether the token takes the user PIN (--login --pin P --list-objects succeeds).
    bool LoginWorks(const std::string& pin) const;

private:
    std::string m_module;
};
