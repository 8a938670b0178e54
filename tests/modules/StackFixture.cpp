// SPDX-License-Identifier: Apache-2.0
#include "tests/modules/StackFixture.h"

#include <algorithm>
#include <chrono>

// The fixture takes ownership of the stack before starting it, so TearDown stops it even when
// Start fails and the ASSERT returns. The setup time is recorded as the stack_setup_ms test
// property. Settings are read here, so tests change settings.soPin before calling StartOn.
void StackTest::StartOn(std::unique_ptr<TokenStack> started) {
    stack = std::move(started);
    std::string error;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(stack->Start(error)) << stack->Facts().name << ": " << error;
    const auto took = std::chrono::steady_clock::now() - begin;
    RecordProperty("stack_setup_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    ASSERT_TRUE(client.Start(stack->ModulePath(), settings, error)) << error;
}

// The client is stopped first, so the module is finalised while the stack still runs. The stack's
// logs are printed only for a failed test, and stack is null when StartOn was never called.
void StackTest::TearDown() {
    client.Stop();
    if (stack) {
        if (HasFailure()) std::cerr << stack->Logs();
        stack->Stop();
    }
}

// The restart reuses the current settings and module path of the same running stack.
void StackTest::RestartClient() {
    client.Stop();
    std::string error;
    ASSERT_TRUE(client.Start(stack->ModulePath(), settings, error)) << error;
}

// Logs in with the stack's user PIN.
std::vector<ListedObject> StackTest::Objects() const { return Tool().ListObjects(stack->Facts().userPin); }

std::string StackTest::CertificateFile(const std::string& commonName, const std::string& serialHex) {
    testpki::CertificateOptions options;
    options.commonName = commonName;
    options.serialHex = serialHex;
    return files.Write(commonName + ".cer", testpki::MakeCertificate(options).der);
}

std::string StackTest::Pkcs12File(const std::string& commonName) {
    testpki::CertificateOptions options;
    options.commonName = commonName;
    options.keyType = testpki::KeyType::Rsa2048;
    // The password "senha" is the one the tests type into the PKCS#12 dialog.
    return files.Write(commonName + ".pfx", testpki::MakePkcs12(testpki::MakeCertificate(options), "senha"));
}

// Counts objects whose label matches exactly.
int CountLabelled(const std::vector<ListedObject>& objects, const std::string& label) {
    return static_cast<int>(
        std::count_if(objects.begin(), objects.end(), [&](const ListedObject& o) { return o.label == label; }));
}
