// SPDX-License-Identifier: Apache-2.0
// The modules suite's fixture: one stack started for the test (each test runs in a
// process of its own under CTest, so no state passes from one story to the next; run
// by hand, give one test at a time: opencryptoki's module crashes when it is
// initialised a second time in one process), the
// client on its module, and pkcs11-tool as the witness of what is on the token. The
// stack is stopped, by the process ids it started, whatever the test did.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "session/Settings.h"
#include "tests/modules/StackClient.h"
#include "tests/modules/stacks/Stacks.h"
#include "tests/support/Pkcs11Tool.h"
#include "tests/support/TestPki.h"

class StackTest : public ::testing::Test {
protected:
    // Starts the stack (a failure ends the test with the stack's error and logs) and the
    // client on it with settings.
    void StartOn(std::unique_ptr<TokenStack> started);
    void TearDown() override;
    // Ends the client and starts it again on the same token.
    void RestartClient();

    Pkcs11Tool Tool() const { return Pkcs11Tool(stack->ModulePath()); }
    const StackFacts& Facts() const { return stack->Facts(); }
    // Every object pkcs11-tool lists, logged in when the token has a user PIN.
    std::vector<ListedObject> Objects() const;
    // A DER certificate file, and a PKCS#12 file (RSA key, password "senha").
    std::string CertificateFile(const std::string& commonName, const std::string& serialHex);
    std::string Pkcs12File(const std::string& commonName);

    Settings settings;
    std::unique_ptr<TokenStack> stack;
    StackClient client;
    testpki::TempDir files;
};

// The message a failed login starts with.
inline const std::string kLoginFailed = "Erro, n\343o foi poss\355vel fazer o login.";
// What the certificate import says when it blames the file.
inline const std::string kBlamesTheFile = "verfique se o certificado";

int CountLabelled(const std::vector<ListedObject>& objects, const std::string& label);
