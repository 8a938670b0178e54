// SPDX-License-Identifier: Apache-2.0
#include "tests/token/EmbeddedStoreFixture.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/TestPki.h"
#include "token/softtoken/EmbeddedSoPin.h"
#include "token/softtoken/EmbeddedStoreGuard.h"

namespace fs = std::filesystem;

EmbeddedStoreTest::EmbeddedStoreTest()
    : m_scratch(SoftHsmToken::Options{.initialise = false}), m_dir(m_scratch.Dir() + "/data") {}

SoftTokenResult EmbeddedStoreTest::Start(std::shared_ptr<StoreGuard> guard) {
    // Any earlier library is stopped before the store is prepared again. A failed preparation is
    // returned before any library is created.
    Stop();
    Pkcs11Module module;
    SoftTokenResult result = PrepareEmbeddedToken(m_dir, SoftHsmToken::ModulePath(), kPin, kSoPin, &module, m_ask);
    if (!result.ok) return result;
    Pkcs11Library::Options options;
    options.modulePath = SoftHsmToken::ModulePath();
    SecretText soPin;  // the embedded token's own, as the client's start-up reads it
    // The SO PIN is set only when the store holds one. With no guard given, an EmbeddedStoreGuard
    // over the store folder is used.
    if (ReadEmbeddedSoPin(m_dir, soPin)) options.soPin = soPin;
    options.earlierPinBytes = true;
    options.storeGuard = guard ? guard : std::make_shared<EmbeddedStoreGuard>(m_dir);
    m_library = Pkcs11Library::Create(std::move(module), options);
    return result;
}

std::string EmbeddedStoreTest::Pkcs12File(const std::string& commonName) {
    const std::string path = m_scratch.Dir() + "/" + commonName + ".p12";
    // An existing file of that name is reused, so importing the same common name again brings the
    // same key. Otherwise a new EC P-256 identity is written under kPassword.
    if (fs::exists(path)) return path;
    testpki::CertificateOptions options;
    options.keyType = testpki::KeyType::EcP256;
    options.key = testpki::MakeKey(testpki::KeyType::EcP256);
    options.commonName = commonName;
    return testpki::WriteFile(m_scratch.Dir(), commonName + ".p12",
                              testpki::MakePkcs12(testpki::MakeCertificate(options), kPassword));
}

int EmbeddedStoreTest::Import(const std::string& commonName, const std::string& nameOnToken) {
    // The value 8 is passed as the length of kPin.
    return Library().TokImportPkcs12(Pkcs12File(commonName).c_str(), kPin, 8, kPassword, nameOnToken.c_str());
}

std::vector<std::string> EmbeddedStoreTest::Enumerate(bool privateKeys) {
    std::vector<std::string> names;
    char buffer[TOK_NAME_BUFFER];
    // Reads names until the call returns nonzero. A trailing '\r' is stripped, and the list is
    // sorted so callers can compare it regardless of order.
    while ((privateKeys ? Library().TokNextPrivateKey(kPin, buffer) : Library().TokNextCertificate(buffer)) == 0) {
        std::string name(buffer);
        if (!name.empty() && name.back() == '\r') name.pop_back();
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> EmbeddedStoreTest::Certificates() { return Enumerate(false); }
std::vector<std::string> EmbeddedStoreTest::PrivateKeys() { return Enumerate(true); }

std::vector<std::string> EmbeddedStoreTest::TokenDirectories() const {
    std::vector<std::string> out;
    // Only subdirectories of the tokens folder count as tokens. Plain files there are ignored.
    for (const auto& entry : fs::directory_iterator(TokensDir())) {
        if (entry.is_directory()) out.push_back(entry.path().string());
    }
    return out;
}

std::string EmbeddedStoreTest::TokenFile() const {
    const std::vector<std::string> tokens = TokenDirectories();
    // Returns empty unless exactly one token directory exists.
    return tokens.size() == 1 ? tokens.front() + "/token.object" : std::string();
}

std::string EmbeddedStoreTest::AnObjectFile() const {
    std::string largest;
    std::uintmax_t size = 0;
    for (const std::string& token : TokenDirectories()) {
        for (const auto& file : fs::directory_iterator(token)) {
            const std::string name = file.path().filename().string();
            // token.object and files without the .object extension are skipped. Because a size
            // equal to the largest seen so far is also skipped, ties keep the file found first.
            // The result is empty when no file qualifies.
            if (name == "token.object" || file.path().extension() != ".object" || file.file_size() <= size) continue;
            largest = file.path().string();
            size = file.file_size();
        }
    }
    return largest;
}

int EmbeddedStoreTest::EmptyObjectFiles() const {
    int count = 0;
    for (const std::string& token : TokenDirectories()) {
        for (const auto& file : fs::directory_iterator(token)) {
            // token.object is counted too when it is empty.
            if (file.path().extension() == ".object" && file.file_size() == 0) ++count;
        }
    }
    return count;
}

void EmbeddedStoreTest::CutTo(const std::string& path, std::size_t size) {
    // A failed ASSERT here ends only this helper, not the calling test body.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << path;
}

void EmbeddedStoreTest::Overwrite(const std::string& path, const std::string& contents) {
    // std::ios::trunc discards the old contents, and the flush result is checked so that a failed
    // write fails the test.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    ASSERT_TRUE(out.flush()) << path;
}
