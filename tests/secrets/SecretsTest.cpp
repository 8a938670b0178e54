// SPDX-License-Identifier: Apache-2.0
// No secret left behind: the client on the Qt backend (offscreen, real windows) over a
// real SoftHSM2 token logs in, changes the PIN and imports a PKCS#12 file as a person
// does, while every block the process frees is searched for the PINs and the password.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maindialog/MainDialog.h"
#include "platform/Platform.h"
#include "platform/qt/QtBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/gui/GuiSupport.h"
#include "tests/secrets/ScrubbingHeap.h"
#include "tests/support/SoftHsmToken.h"
#include "tests/support/TestPki.h"
#include "token/TokenLibrary.h"
#include "token/pkcs11/Pkcs11Library.h"

namespace {

using namespace guitest;

// Distinctive texts: no other bytes of the process hold them by chance.
const std::string kFirstPin = "Zx9Qv4Kw7J";
const std::string kSecondPin = "Hy3Tp8Rn2M";
const std::string kPassword = "Vb6-Np2-Jr7-Xs4-Qm9";

const QString kLoginDialog = QStringLiteral("dialog-140");
const QString kPkcs12Dialog = QStringLiteral("dialog-149");
const QString kNotice =
    QStringLiteral("Aviso, est\u00e1 oper\u00e7\u00e3o deve levar alguns segundos, pressione (OK) para prosseguir.");

template <class T = QWidget>
T* ControlOf(const QString& dialog, int id) {
    QWidget* window = FindVisible<QWidget>(dialog);
    return window != nullptr ? window->findChild<T*>(QStringLiteral("control-%1").arg(id)) : nullptr;
}

void PrintHits(const std::vector<scrub::Hit>& hits) {
    for (const scrub::Hit& hit : hits) {
        std::string stack;
        for (const std::string& frame : hit.stack) stack += "\n    " + frame;
        ADD_FAILURE() << "a freed block of " << hit.blockSize << " bytes held \"" << hit.secret << "\" ("
                      << hit.encoding << "), freed at:" << stack;
    }
}

// The client's main window over a SoftHSM2 token whose user PIN is kFirstPin.
class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoftHsmToken::Options token;
        token.label = "Keldar";
        token.userPin = kFirstPin;
        m_token = std::make_unique<SoftHsmToken>(token);
        Pkcs11Library::Options options;
        options.modulePath = SoftHsmToken::ModulePath();
        options.soPin = token.soPin;
        std::string error;
        m_library = Pkcs11Library::Load(options, error);
        ASSERT_TRUE(m_library) << error;
        m_backend = std::make_unique<QtBackend>(ClientResources());
        SetBackend(m_backend.get());
        SetTokenLibrary(m_library.get());
        ResetClientSessionForStart(Settings{});
        m_main = m_backend->OpenDialogForTest(IDD_MAIN, MainDlgProc);
        ASSERT_NE(m_main, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
        Window()->setProperty(kKeepOpen, true);
    }

    void TearDown() override {
        (void)scrub::StopWatching();
        m_backend.reset();
        SetTokenLibrary(nullptr);
        SetBackend(nullptr);
        m_library.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QWidget* Window() const { return m_backend->WidgetOf(m_main); }
    QWidget* Control(int id) const { return m_backend->WidgetOf(GetDlgItem(m_main, id)); }

    // Runs the script's steps from a click on the main window's button until they are
    // done and the dialog is gone. A dialog that stays (a refusal's box) makes the last
    // step time out, which closes the box and the dialog, so the click returns.
    void PressAndFollow(int button, Script& script, const QString& dialog) {
        script.When([dialog] { return FindVisible<QWidget>(dialog) == nullptr; }, [] {});
        ASSERT_TRUE(WaitFor([&] { return Control(button)->isEnabled(); })) << button;
        ClickThroughWindow(Control(button));
        ASSERT_TRUE(WaitFor([&] { return script.Finished(); })) << m_library->LastFailure();
    }

    // Types the PIN, changes her mind ("Usuario" empties the field), types it again.
    void LogIn(const QString& pin) {
        Script script;
        script.When([] { return ControlOf(kLoginDialog, IDC_PIN) != nullptr; },
                    [pin] {
                        QTest::keyClicks(ControlOf(kLoginDialog, IDC_PIN), pin);
                        ClickThroughWindow(ControlOf(kLoginDialog, IDC_USER));
                        ASSERT_EQ(ControlOf<QLineEdit>(kLoginDialog, IDC_PIN)->text(), QString());
                        QTest::keyClicks(ControlOf(kLoginDialog, IDC_PIN), pin);
                        QTest::keyClick(FindVisible<QWidget>(kLoginDialog)->windowHandle(), Qt::Key_Return);
                    });
        PressAndFollow(IDC_CONFIGURE, script, kLoginDialog);
    }

    void ChangePin(const QString& current, const QString& fresh) {
        Script script;
        script.When([] { return ControlOf(kLoginDialog, IDC_PIN) != nullptr; },
                    [current, fresh] {
                        ClickThroughWindow(ControlOf(kLoginDialog, IDC_CHANGE_PIN));
                        QTest::keyClicks(ControlOf(kLoginDialog, IDC_PIN), current);
                        QTest::keyClicks(ControlOf(kLoginDialog, IDC_NEW_PIN), fresh);
                        QTest::keyClicks(ControlOf(kLoginDialog, IDC_CONFIRM_PIN), fresh);
                        QTest::keyClick(FindVisible<QWidget>(kLoginDialog)->windowHandle(), Qt::Key_Return);
                    });
        PressAndFollow(IDC_CONFIGURE, script, kLoginDialog);
    }

    void ImportPkcs12(const QString& path, const QString& password, const QString& name) {
        Script script;
        script
            .When([] { return FindVisible<QFileDialog>(QStringLiteral("file-open-dialog")) != nullptr; },
                  [path] {
                      auto* files = FindVisible<QFileDialog>(QStringLiteral("file-open-dialog"));
                      auto* edit = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                      edit->setText(path);
                      QTest::keyClick(edit, Qt::Key_Return);
                  })
            .When([] { return ControlOf(kPkcs12Dialog, IDC_P12_NAME) != nullptr; },
                  [password, name] {
                      QTest::keyClicks(ControlOf(kPkcs12Dialog, IDC_P12_PASSPHRASE), password);
                      QTest::keyClicks(ControlOf(kPkcs12Dialog, IDC_P12_NAME), name);
                      QTest::keyClick(FindVisible<QWidget>(kPkcs12Dialog)->windowHandle(), Qt::Key_Return);
                  })
            .When([] { return FindBox(kNotice) != nullptr; },
                  [] { FindBox(kNotice)->button(QMessageBox::Ok)->click(); });
        PressAndFollow(IDC_IMPORT_PKCS12, script, kPkcs12Dialog);
        ASSERT_TRUE(WaitFor([] { return FindBox(kNotice) == nullptr; }));
    }

    bool TreeHolds(const QString& text) const {
        auto* tree = qobject_cast<QTreeWidget*>(Control(IDC_TREE));
        return !tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).isEmpty();
    }

    std::unique_ptr<SoftHsmToken> m_token;
    std::unique_ptr<Pkcs11Library> m_library;
    std::unique_ptr<QtBackend> m_backend;
    HWND m_main = nullptr;
    testpki::TempDir m_files;
};

TEST_F(SecretsTest, LoginPinChangeAndPkcs12ImportFreeNoBlockHoldingAPinThePasswordOrTheKey) {
    const testpki::TestCertificate identity = testpki::MakeCertificate({.commonName = "Secreta"});
    const std::string p12 = m_files.Write("secreta.p12", testpki::MakePkcs12(identity, kPassword.c_str()));
    // Made before the watch: what the test types lives in static or long-lived storage.
    const QString firstPin = QString::fromStdString(kFirstPin);
    const QString secondPin = QString::fromStdString(kSecondPin);
    const QString password = QString::fromStdString(kPassword);
    const QString path = QString::fromStdString(p12);
    const QString name = QStringLiteral("Secreta");

    // The key's secret scalar too: the import takes it out of the file to store it.
    static std::array<unsigned char, 32> scalar;
    BIGNUM* secret = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(identity.key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &secret), 1);
    ASSERT_EQ(BN_bn2binpad(secret, scalar.data(), static_cast<int>(scalar.size())), 32);
    BN_clear_free(secret);
    const std::string_view keyBytes(reinterpret_cast<const char*>(scalar.data()), scalar.size());

    scrub::Watch({kFirstPin, kSecondPin, kPassword}, {keyBytes});
    LogIn(firstPin);
    EXPECT_EQ(std::string(Session().pin), kFirstPin);
    ChangePin(firstPin, secondPin);
    EXPECT_EQ(std::string(Session().pin), kSecondPin);
    ImportPkcs12(path, password, name);
    EXPECT_TRUE(WaitFor([&] { return TreeHolds(QStringLiteral("Secreta - Chave Privada")); }))
        << "the import went through";
    const std::size_t searched = scrub::BlocksSearched();
    const std::vector<scrub::Hit> hits = scrub::StopWatching();

    EXPECT_GT(searched, 1000u) << "the heap's frees were searched";
    PrintHits(hits);
}

// A PEM file may carry its private key beside the certificate: the import stores the
// certificate and lets nothing of the key go unwiped, neither the file's text nor the
// decoded key.
TEST_F(SecretsTest, ImportingAPemFileThatAlsoHoldsItsKeyFreesNoBlockHoldingTheKey) {
    // Made by the openssl command, so no copy of the key passes through this process's
    // heap before the watch; the file is read into static storage.
    const std::string dir = m_files.path();
    const std::string command = "cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=Pem" +
                                " -keyout key.pem -out cert.pem -days 2 2>/dev/null && cat cert.pem key.pem > both.pem";
    ASSERT_EQ(std::system(command.c_str()), 0);
    static std::array<char, 16384> file;
    const int fd = ::open((dir + "/both.pem").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ssize_t length = ::read(fd, file.data(), file.size() - 1);
    ::close(fd);
    ASSERT_GT(length, 0);
    const std::string_view text(file.data(), static_cast<std::size_t>(length));
    // The key's thirteenth base64 line, and the 48 bytes it decodes to: past the public
    // modulus (the first 300 bytes or so), in the secret numbers.
    const std::size_t keyStart = text.find("-----BEGIN PRIVATE KEY-----");
    ASSERT_NE(keyStart, std::string_view::npos);
    std::size_t line = text.find('\n', keyStart) + 1;
    for (int skip = 0; skip < 12; ++skip) line = text.find('\n', line) + 1;
    const std::string_view base64 = text.substr(line, 64);
    static std::array<unsigned char, 48> decoded;
    ASSERT_EQ(EVP_DecodeBlock(decoded.data(), reinterpret_cast<const unsigned char*>(base64.data()), 64), 48);
    const std::string_view keyBytes(reinterpret_cast<const char*>(decoded.data()), decoded.size());

    scrub::Watch({base64.substr(0, 48)}, {keyBytes});
    const int result = TokImportCertificate((dir + "/both.pem").c_str());
    const std::vector<scrub::Hit> hits = scrub::StopWatching();

    EXPECT_EQ(result, 0) << m_library->LastFailure();
    EXPECT_GT(scrub::BlocksSearched(), 0u);
    PrintHits(hits);
}

}  // namespace
