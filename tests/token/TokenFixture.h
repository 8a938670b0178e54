// SPDX-License-Identifier: Apache-2.0
// The ladder of fixtures of the token tests: a SoftHSM2 token of the test's own, a
// Pkcs11Library over it (optionally through a fault-injecting function list), and
// pkcs11-tool on the same module as the peer that writes and lists objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/FaultInjectingModule.h"
#include "tests/support/Pkcs11Tool.h"
#include "tests/support/SoftHsmToken.h"
#include "token/pkcs11/Pkcs11Library.h"

using Viewer = std::function<int(const std::uint8_t*, std::size_t)>;

class TokenTest : public ::testing::Test {
protected:
    explicit TokenTest(SoftHsmToken::Options options = {}) : m_token(options), m_tool(SoftHsmToken::ModulePath()) {}

    void TearDown() override {
        m_library.reset();
        m_faults.reset();
    }

    const std::string& UserPin() const { return m_token.TokenOptions().userPin; }
    const std::string& SoPin() const { return m_token.TokenOptions().soPin; }

    // Loads the library on the module (once per test unless reset).
    Pkcs11Library& Library(Viewer viewer = {});
    // Loads it behind a FaultInjectingModule, reachable through Faults() (a plain library
    // loaded before is let go first).
    Pkcs11Library& FaultyLibrary(Viewer viewer = {});
    FaultInjectingModule& Faults() { return *m_faults; }
    // Lets the library go (C_Finalize), so a new instance starts afresh.
    void UnloadLibrary() {
        m_library.reset();
        m_faults.reset();
    }

    // The library's calls with std::string arguments.
    int GetInfo(std::string& label, signed char& slot);
    int Login(const std::string& pin);
    int ChangePin(const std::string& current, const std::string& next);
    int Initialize(const std::string& pin);
    // Formats through a library of its own that has soPin (empty: none configured); the
    // fixture's library is let go first. failure gets its LastFailure().
    int InitializeWithSoPin(const std::string& soPin, const std::string& pin, std::string* failure = nullptr);
    int SetLabel(const std::string& label, const std::string& pin);
    int Delete(const std::string& name, const std::string& pin);
    int ImportPkcs12(const std::string& path, const std::string& pin, const std::string& password,
                     const std::string& name);

    // One whole pass of an enumerator: the names until a non-zero result, which goes
    // into `end`. Certificate names are given without their carriage return.
    std::vector<std::string> Certificates(int* end = nullptr);
    std::vector<std::string> PublicKeys(int* end = nullptr);
    std::vector<std::string> PrivateKeys(const std::string& pin, int* end = nullptr);

    // Objects written by pkcs11-tool: a self-signed certificate (returned as DER), and
    // an EC key pair generated on the token.
    std::vector<std::uint8_t> WriteCertificate(const std::string& label, const std::string& idHex = {});
    void GenerateKeyPair(const std::string& label, const std::string& idHex);
    // pkcs11-tool's view of the token, logged in with the user PIN.
    std::vector<ListedObject> Listed() const { return m_tool.ListObjects(UserPin()); }

    SoftHsmToken m_token;
    Pkcs11Tool m_tool;
    std::unique_ptr<FaultInjectingModule> m_faults;
    std::unique_ptr<Pkcs11Library> m_library;
    int m_written = 0;
};

// Counts the listed objects of a kind (and label, when given).
int CountListed(const std::vector<ListedObject>& objects, const std::string& kind, const std::string& label = {});
