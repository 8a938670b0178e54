// SPDX-License-Identifier: Apache-2.0
// A renewed certificate imported beside the one it replaces, under the same name: the
// entry a person highlights is the one viewed and deleted, and the identity of the other
// entry stays whole and still signs, as pkcs11-tool and OpenSSL see it.
#include <algorithm>

#include "session/ClientSession.h"
#include "tests/e2e/EmbeddedTokenClient.h"
#include "tests/support/KeyWitness.h"

namespace {

constexpr char kPin[] = "pin-12345";
const std::string kPub = "  Empresa - Chave P\372blica";
const std::string kPriv = "  Empresa - Chave Privada";

class Renewal : public EmbeddedTokenClient {
protected:
    // A certificate of the company, valid for three years from `issued`.
    static testpki::TestCertificate Issue(const std::string& serial, std::time_t issued) {
        testpki::CertificateOptions options;
        options.commonName = "Empresa Ltda";
        options.key = testpki::MakeKey(testpki::KeyType::EcP256);
        options.serialHex = serial;
        options.referenceTime = issued;
        options.notAfterOffset = 3L * 365 * 24 * 3600;
        return testpki::MakeCertificate(options);
    }
    void ImportAsEmpresa(const testpki::TestCertificate& certificate) {
        const std::string pfx =
            files.Write("empresa-" + std::to_string(++m_files) + ".pfx", testpki::MakePkcs12(certificate, "senha"));
        ImportPkcs12(pfx, "senha", "Empresa");
    }
    // The top-level entry at that place (0 for the upper one), clicked.
    void ClickTopEntry(int place) {
        const HWND tree = Session().hTree;
        HTREEITEM item = TreeView_GetNextItem(tree, nullptr, TVGN_ROOT);
        for (int i = 0; i < place && item != nullptr; ++i) item = TreeView_GetNextItem(tree, item, TVGN_NEXT);
        ASSERT_NE(item, nullptr);
        ui->ClickTreeItem(tree, item);
    }
    // The certificate the viewer shows for that entry.
    std::vector<std::uint8_t> ViewTopEntry(int place) {
        ClickTopEntry(place);
        viewed.clear();
        ui->Click(main, IDC_VIEW);
        return viewed.size() == 1 ? viewed[0] : std::vector<std::uint8_t>{};
    }

    int m_files = 0;
};

TEST_F(Renewal, TheLowerEntryIsViewedAndDeletedAndTheUpperStillSigns) {
    const testpki::TestCertificate old = Issue("51", 1677672000);      // 2023-03-01
    const testpki::TestCertificate renewed = Issue("52", 1740052800);  // 2025-02-20
    LogIn("MARIGOLD", kPin);
    ImportAsEmpresa(old);
    ImportAsEmpresa(renewed);
    Idle();
    NewBoxTexts();
    ASSERT_EQ(TreeLines(), (Lines{"Empresa", kPub, kPriv, "Empresa", kPub, kPriv}));

    // Each entry shows a certificate of its own.
    const std::vector<std::uint8_t> shownLower = ViewTopEntry(1);
    const std::vector<std::uint8_t> shownUpper = ViewTopEntry(0);
    const bool oldIsLower = shownLower == old.der;
    ASSERT_TRUE(oldIsLower || shownLower == renewed.der);
    ASSERT_EQ(shownUpper, oldIsLower ? renewed.der : old.der);
    const testpki::TestCertificate& upper = oldIsLower ? renewed : old;

    ClickTopEntry(1);
    std::string question;
    ui->OnMessageBox([&](const headless::MessageBoxRecord& box) {
        question = box.text;
        return IDYES;
    });
    ui->Click(main, IDC_DELETE);
    EXPECT_NE(question.find(oldIsLower ? "\n\nV\341lido de 01/03/2023" : "\n\nV\341lido de 20/02/2025"),
              std::string::npos)
        << question;
    Idle();
    EXPECT_EQ(TreeLines(), (Lines{"Empresa", kPub, kPriv}));

    // The lower identity went whole; the upper one is whole and signs.
    const std::vector<ListedObject> left = Objects(kPin);
    EXPECT_EQ(left.size(), 3u);
    for (const ListedObject& object : left) EXPECT_EQ(object.id, KeyIdHex(upper.der)) << object.kind;
    EXPECT_TRUE(SignsForCertificate(Tool(), files.path(), kPin, KeyIdHex(upper.der), upper.der));
}

}  // namespace
