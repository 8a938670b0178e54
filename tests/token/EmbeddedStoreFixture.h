// SPDX-License-Identifier: Apache-2.0
// The embedded token as start-up prepares it (PrepareEmbeddedToken in a data directory
// of the test's own) with the library over it behind the embedded store's guard, and
// the means to hurt its files as a kill or a full disk would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/SoftHsmToken.h"
#include "token/StoreGuard.h"
#include "token/pkcs11/Pkcs11Library.h"
#include "token/softtoken/SoftToken.h"

class EmbeddedStoreTest : public ::testing::Test {
protected:
    static constexpr char kPin[] = "MARIGOLD";
    static constexpr char kSoPin[] = "so-pin-embutido";
    static constexpr char kPassword[] = "senha";

    EmbeddedStoreTest();
    void TearDown() override { Stop(); }

    // Start-up: prepares the store (a question about the store is put to m_ask), then
    // loads the library with `guard` (by default the embedded store's own). The result
    // is PrepareEmbeddedToken's.
    SoftTokenResult Start(std::shared_ptr<StoreGuard> guard = nullptr);
    void Stop() { m_library.reset(); }
    Pkcs11Library& Library() { return *m_library; }

    // A PKCS#12 file (EC key) of an identity whose certificate is named commonName,
    // written outside the data directory; made once per name.
    std::string Pkcs12File(const std::string& commonName);
    int Import(const std::string& commonName, const std::string& nameOnToken);
    int Login() { return Library().TokCommand(TOKCMD_LOGIN, const_cast<char*>(kPin), 8, nullptr, 0, 0, 0); }
    std::vector<std::string> Certificates();
    std::vector<std::string> PrivateKeys();

    std::string TokensDir() const { return m_dir + "/tokens"; }
    // Every token directory under tokens/.
    std::vector<std::string> TokenDirectories() const;
    // The token's own file, and one object file of the token (the largest).
    std::string TokenFile() const;
    std::string AnObjectFile() const;
    // Object files of zero bytes in the store.
    int EmptyObjectFiles() const;
    static void CutTo(const std::string& path, std::size_t size);
    static void Overwrite(const std::string& path, const std::string& contents);

    SoftHsmToken m_scratch;
    std::string m_dir;
    StoreQuestion m_ask;
    std::unique_ptr<Pkcs11Library> m_library;

private:
    std::vector<std::string> Enumerate(bool privateKeys);
};
