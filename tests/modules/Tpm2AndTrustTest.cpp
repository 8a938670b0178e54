// SPDX-License-Identifier: Apache-2.0
// Two tokens that refuse writes SoftHSM2 takes: tpm2-pkcs11 cannot import a private key
// (only generate one), and p11-kit's trust module is read-only and has no login. Each
// refusal is an error box and leaves the token as it was.
#include <algorithm>
#include <cstring>

#include "session/ClientSession.h"
#include "tests/modules/StackFixture.h"

namespace {

int Errors(const std::vector<headless::MessageBoxRecord>& boxes) {
    return static_cast<int>(
        std::count_if(boxes.begin(), boxes.end(), [](const auto& box) { return box.caption == "Erro"; }));
}

TEST_F(StackTest, Tpm2RefusesAPkcs12ImportAndKeepsNothingOfIt) {
    StartOn(std::make_unique<Tpm2Stack>());
    client.LogIn(Facts().userPin);
    ASSERT_TRUE(client.NewBoxes().empty());
    const std::vector<ListedObject> before = Objects();

    client.ImportPkcs12(Pkcs12File("Fulano"), "senha", "Meu certificado");
    const std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    EXPECT_EQ(Errors(boxes), 1) << Describe(boxes);
    const std::vector<ListedObject> after = Objects();
    EXPECT_EQ(CountLabelled(after, "Meu certificado"), 0);
    EXPECT_EQ(after.size(), before.size());
    const std::vector<std::string> lines = client.TreeLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Meu certificado"), 0);
}

TEST_F(StackTest, TheTrustModulesReadOnlyTokenRefusesLoginAndFormat) {
    settings.soPin = "12345678";
    StartOn(std::make_unique<P11KitTrustStack>());
    const std::size_t before = Tool().ListObjects().size();

    client.LogIn("12345678");
    std::vector<headless::MessageBoxRecord> boxes = client.NewBoxes();
    ASSERT_EQ(boxes.size(), 1u) << Describe(boxes);
    EXPECT_EQ(boxes[0].text.substr(0, kLoginFailed.size()), kLoginFailed);
    client.Idle();
    client.Format();
    boxes = client.NewBoxes();
    EXPECT_EQ(Errors(boxes), 1) << Describe(boxes);
    EXPECT_EQ(Tool().ListObjects().size(), before);
}

// The library's writing calls, one by one, on the read-only token: each fails, none is
// blamed on the file, and the token keeps every object.
TEST_F(StackTest, TheTrustModulesReadOnlyTokenRefusesEveryWriteOfTheLibrary) {
    settings.soPin = "12345678";
    StartOn(std::make_unique<P11KitTrustStack>());
    const std::size_t before = Tool().ListObjects().size();
    char firstName[TOK_NAME_BUFFER] = {};
    ASSERT_EQ(client.Library().TokNextCertificate(firstName), 0);
    firstName[std::strcspn(firstName, "\r")] = '\0';
    const std::string certificate = CertificateFile("Importado", "5C");
    const std::string pkcs12 = Pkcs12File("Fulano");
    char label[] = "Outro nome";
    char pin[] = "12345678";

    Pkcs11Library& library = client.Library();
    const struct {
        const char* what;
        int result;
    } calls[] = {
        {"certificate import", library.TokImportCertificate(certificate.c_str())},
        {"PKCS#12 import", library.TokImportPkcs12(pkcs12.c_str(), pin, 8, "senha", "Fulano")},
        {"label", library.TokCommand(TOKCMD_SET_LABEL, label, 10, pin, 8, 0, 0)},
        {"delete", library.TokDeleteCertificate(firstName, pin, 8)},
        {"format", library.TokCommand(TOKCMD_INITIALIZE, pin, 8, nullptr, 0, 0, 0)},
    };
    for (const auto& call : calls) {
        EXPECT_NE(call.result, 0) << call.what;
        EXPECT_NE(call.result, TOK_ERR_BAD_FILE) << call.what;
    }
    EXPECT_EQ(Tool().ListObjects().size(), before);
}

}  // namespace
