// SPDX-License-Identifier: Apache-2.0
// The certificate viewer's window on certificates made for each test: what it shows on
// each page (RSA and EC keys, expired and not yet valid, ICP-Brasil person and company
// certificates), saving to DER and PEM files, replacing a file, a failed save, and the
// picture of the viewer for the README.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/CertificateViewerWindow.h"
#include "platform/qt/Pictures.h"
#include "res/Resources.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TestPki.h"
#include "x509/CertificateDetails.h"

namespace {

using namespace guitest;
using testpki::Bytes;
using testpki::CertificateOptions;
using testpki::IcpCompany;
using testpki::IcpPerson;
using testpki::KeyType;
using testpki::TestCertificate;
using Rows = std::vector<std::pair<QString, QString>>;

// Seconds in a day, for the validity offsets of the cases below.
constexpr long kDay = 24 * 3600;

const TestCertificate& Authority() {
    // Made once, on first use, and shared by every test that needs an issuer: an RSA 2048 CA whose
    // path length is limited to 0.
    static const TestCertificate authority =
        testpki::MakeCertificate({.keyType = KeyType::Rsa2048,
                                  .commonName = "AC Keldar de Teste",
                                  .extraSubject = {{"O", "ICP-Brasil"}, {"C", "BR"}},
                                  .keyUsage = "critical,keyCertSign,cRLSign",
                                  .basicConstraints = "critical,CA:TRUE,pathlen:0"});
    return authority;
}

// The fingerprint worked out here, in the viewer's notation ("AB:CD:...").
QString Fingerprint(const Bytes& der, const EVP_MD* digest) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // EVP_Digest answers 1 on success and sets size to the digest length: 20 bytes for SHA-1, 32
    // for SHA-256.
    EXPECT_EQ(EVP_Digest(der.data(), der.size(), value, &size, digest, nullptr), 1);
    QStringList bytes;
    for (unsigned int i = 0; i < size; ++i)
        bytes << QStringLiteral("%1").arg(value[i], 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(':'));
}

// Drops line breaks, so a value the viewer wraps over several lines compares with a single-line
// expectation.
QString Joined(const QString& text) { return QString(text).remove(QLatin1Char('\n')); }

class ViewerTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The window goes first. Deferred deletes are then delivered, so anything scheduled with
        // deleteLater is gone before the next test.
        m_viewer.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    qtui::CertificateViewerWindow* Show(const Bytes& der) {
        // Decoded against the current time, so the validity statement follows the clock; the cases
        // give their dates as offsets from now.
        const CertificateDetails details = DecodeCertificateDetails(der.data(), der.size(), std::time(nullptr));
        EXPECT_TRUE(details.ok) << details.error;
        const QPixmap picture = qtui::LoadPicture(ClientResources(), ClientResources().viewerPicture);
        // The window is kept in m_viewer, which owns it. The pointer returned stays valid until
        // TearDown or the next Show.
        m_viewer = std::make_unique<qtui::CertificateViewerWindow>(der, details, picture);
        m_viewer->show();
        // Waits until the window is actually exposed, so geometry and painting checks see a
        // laid-out window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_viewer.get()));
        return m_viewer.get();
    }

    QLabel* Label(const char* objectName) const {
        auto* label = m_viewer->findChild<QLabel*>(QString::fromLatin1(objectName));
        // A missing label records a failure and returns null; callers either assert on it or go
        // through Shown.
        EXPECT_NE(label, nullptr) << objectName;
        return label;
    }
    QString Shown(const char* objectName) const {
        const QLabel* label = Label(objectName);
        // "<missing>" makes a missing label fail the comparison with a readable value instead of
        // dereferencing null.
        return label != nullptr ? label->text() : QStringLiteral("<missing>");
    }
    QStringList Tabs() const {
        QStringList names;
        auto* tabs = m_viewer->findChild<QTabWidget*>(QStringLiteral("certificate-tabs"));
        // Tab titles in order; the list is empty when there is no tab widget.
        for (int i = 0; tabs != nullptr && i < tabs->count(); ++i) names << tabs->tabText(i);
        return names;
    }
    // The "name: value" rows of a page, as shown.
    Rows PageRows(const char* page) const {
        Rows rows;
        auto* area = m_viewer->findChild<QScrollArea*>(QString::fromLatin1(page));
        // A page that does not exist gives no rows, which is what the cases without ICP-Brasil
        // fields expect.
        if (area == nullptr) return rows;
        // Takes the first form layout under the page's widget and reads each row as its name label
        // and its value label.
        const auto* form = area->widget()->findChild<QFormLayout*>();
        for (int row = 0; form != nullptr && row < form->rowCount(); ++row) {
            const auto* name = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::LabelRole)->widget());
            const auto* value = qobject_cast<QLabel*>(form->itemAt(row, QFormLayout::FieldRole)->widget());
            rows.emplace_back(name->text(), value->text());
        }
        return rows;
    }

    // A person in Brazil: the dates read in local time, the zone named.
    const testpki::ScopedTimeZone m_zone{"America/Sao_Paulo"};
    // Declared after m_zone, so it is destroyed first; TearDown empties it before that anyway.
    std::unique_ptr<qtui::CertificateViewerWindow> m_viewer;
};

// ---- what each page shows ------------------------------------------------------------------

enum class Hue { Green, Red, Amber };

// The expected texts of every page for one generated certificate; hue is the colour family of the
// statement.
struct ShowCase {
    const char* name;
    std::function<CertificateOptions()> options;
    QString issuedTo;
    QString issuedBy;
    QString statementStart;  // after the mark
    Hue hue;
    QString serial;  // without line breaks
    QString subject;
    QString publicKey;
    QString keyUsage;
    QString extendedKeyUsage;
    QString altNames;
    QString basicConstraints;
    Rows icp;  // empty: no ICP-Brasil page
};

// Gives gtest the case's name in its messages.
void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

class ViewerShowsTest : public ViewerTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ViewerShowsTest, EveryPageShowsTheCertificate) {
    const ShowCase& c = GetParam();
    // A fresh certificate for each run, from the case's options, so the validity offsets are taken
    // from the time of the run.
    const TestCertificate certificate = testpki::MakeCertificate(c.options());
    const Bytes& der = certificate.der;
    Show(der);

    // The title is "Certificado — " followed by the issued-to name.
    EXPECT_EQ(m_viewer->windowTitle(), QStringLiteral("Certificado \u2014 ") + c.issuedTo);
    EXPECT_EQ(m_viewer->windowModality(), Qt::NonModal);
    EXPECT_EQ(Shown("heading-name"), c.issuedTo);
    // The third tab, ICP-Brasil, appears only when the case expects ICP rows.
    EXPECT_EQ(Tabs(),
              c.icp.empty() ? QStringList({"Geral", "Detalhes"}) : QStringList({"Geral", "Detalhes", "ICP-Brasil"}));

    // Geral: the statement first, in its colour.
    const QLabel* statement = Label("validity-statement");
    ASSERT_NE(statement, nullptr);
    // mid(2) skips the first two characters, the mark and the one after it, before the statement's
    // opening words are checked.
    EXPECT_TRUE(statement->text().mid(2).startsWith(c.statementStart)) << statement->text().toStdString();
    if (c.hue == Hue::Green) {
        // A valid statement ends with " até " and exactly the text of valid-until, so the two
        // labels agree.
        EXPECT_TRUE(statement->text().endsWith(QStringLiteral(" at\u00e9 ") + Shown("valid-until")));
    }
    const QColor colour = statement->palette().color(QPalette::WindowText);
    // The colour checks use ratios, not exact values. (200, 40, 40) passes as red since 200 > 80.
    // (200, 140, 0) passes as amber since 200 > 140, 140 > 0 and 280 > 200.
    switch (c.hue) {
        case Hue::Green:
            EXPECT_TRUE(colour.green() > colour.red() && colour.green() > colour.blue()) << colour.name().toStdString();
            break;
        case Hue::Red:
            EXPECT_TRUE(colour.red() > 2 * colour.green() && colour.red() > 2 * colour.blue())
                << colour.name().toStdString();
            break;
        case Hue::Amber:
            EXPECT_TRUE(colour.red() > colour.green() && colour.green() > 2 * colour.blue() &&
                        colour.green() * 2 > colour.red())
                << colour.name().toStdString();
            break;
    }
    // The background is filled from the palette, which gives the band the picture test looks for.
    EXPECT_TRUE(statement->autoFillBackground());
    EXPECT_TRUE(statement->font().bold());
    EXPECT_EQ(Shown("issued-to"), c.issuedTo);
    EXPECT_EQ(Shown("issued-by"), c.issuedBy);
    // Dates carry the offset of m_zone's São Paulo time, -03.
    EXPECT_TRUE(Shown("valid-from").endsWith(QStringLiteral(" -03")));
    EXPECT_TRUE(Shown("valid-until").endsWith(QStringLiteral(" -03")));
    // The serial is compared without the viewer's line breaks, as colon-separated byte pairs.
    EXPECT_EQ(Joined(Shown("serial-number")), c.serial);
    // Fingerprints are computed here from the same DER and must match what the viewer shows.
    EXPECT_EQ(Joined(Shown("sha1-fingerprint")), Fingerprint(der, EVP_sha1()));
    EXPECT_EQ(Joined(Shown("sha256-fingerprint")), Fingerprint(der, EVP_sha256()));

    // Detalhes.
    EXPECT_EQ(Shown("subject"), c.subject);
    EXPECT_EQ(Shown("version"), QStringLiteral("3"));
    EXPECT_EQ(Shown("public-key"), c.publicKey);
    // Only required to be non-empty.
    EXPECT_FALSE(Shown("signature-algorithm").isEmpty());
    EXPECT_EQ(Shown("key-usage"), c.keyUsage);
    EXPECT_EQ(Shown("extended-key-usage"), c.extendedKeyUsage);
    EXPECT_EQ(Shown("subject-alt-names"), c.altNames);
    EXPECT_EQ(Shown("basic-constraints"), c.basicConstraints);

    // ICP-Brasil, only when the certificate has such fields.
    EXPECT_EQ(PageRows("icp-page"), c.icp);

    // Every value can be selected and copied, and is plain text (names may hold '<').
    for (const QLabel* label : m_viewer->findChildren<QLabel*>()) {
        // Unnamed labels, such as the row names of the forms, are skipped. Every named label must
        // be plain text and selectable, so a name like "<i>Fulano</i>" is shown as typed.
        if (label->objectName().isEmpty()) continue;
        SCOPED_TRACE(label->objectName().toStdString());
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }
}

// The text the viewer shows for an extension the certificate lacks.
const QString kAbsent = QStringLiteral("(ausente)");

INSTANTIATE_TEST_SUITE_P(
    Certificates, ViewerShowsTest,
    ::testing::Values(
        ShowCase{"RsaValidWithItsExtensions",
                 [] {
                     // A 20-byte serial, shown as 20 colon-separated pairs. The subject is listed
                     // in the order given, CN first.
                     return CertificateOptions{.keyType = KeyType::Rsa2048,
                                               .commonName = "Maria Souza",
                                               .extraSubject = {{"O", "Keldar"}, {"OU", "Suporte"}, {"C", "BR"}},
                                               .serialHex = "7F3A9C0011223344556677889900AABBCCDDEEFF",
                                               .altNames = "email:maria@example.com,DNS:maria.example.com",
                                               .keyUsage = "critical,digitalSignature,nonRepudiation",
                                               .extendedKeyUsage = "clientAuth,emailProtection",
                                               .basicConstraints = "critical,CA:FALSE",
                                               .issuer = &Authority()};
                 },
                 "Maria Souza",
                 "AC Keldar de Teste",
                 "V\u00e1lido",
                 Hue::Green,
                 "7F:3A:9C:00:11:22:33:44:55:66:77:88:99:00:AA:BB:CC:DD:EE:FF",
                 "Nome comum (CN): Maria Souza\nOrganiza\u00e7\u00e3o (O): Keldar\nUnidade organizacional (OU): "
                 "Suporte\nPa\u00eds (C): BR",
                 "RSA, 2048 bits",
                 "Assinatura digital\nN\u00e3o rep\u00fadio",
                 "Autentica\u00e7\u00e3o de cliente\nProte\u00e7\u00e3o de e-mail",
                 "email:maria@example.com\nDNS:maria.example.com",
                 "CA: n\u00e3o",
                 {}},
        ShowCase{"EcExpired",
                 [] {
                     // Valid from 400 days ago to 2 days ago, so expired and red. With no issuer,
                     // issued-by shows the certificate's own name.
                     return CertificateOptions{.keyType = KeyType::EcP256,
                                               .commonName = "Vencido",
                                               .notBeforeOffset = -400 * kDay,
                                               .notAfterOffset = -2 * kDay};
                 },
                 "Vencido",
                 "Vencido",
                 "Expirado em ",
                 Hue::Red,
                 "01",
                 "Nome comum (CN): Vencido",
                 "EC (P-256), 256 bits",
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 {}},
        ShowCase{"EcNotYetValid",
                 [] {
                     // Starts 3 days from now, so not yet valid and amber. Its CA basic constraint
                     // with pathlen 0 appears on the Detalhes page.
                     return CertificateOptions{.keyType = KeyType::EcP384,
                                               .commonName = "Futuro",
                                               .notBeforeOffset = 3 * kDay,
                                               .notAfterOffset = 400 * kDay,
                                               .basicConstraints = "critical,CA:TRUE,pathlen:0",
                                               .issuer = &Authority()};
                 },
                 "Futuro",
                 "AC Keldar de Teste",
                 "Ainda n\u00e3o v\u00e1lido",
                 Hue::Amber,
                 "01",
                 "Nome comum (CN): Futuro",
                 "EC (P-384), 384 bits",
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 "CA: sim, comprimento do caminho: 0",
                 {}},
        ShowCase{"IcpPerson",
                 [] {
                     // The person fields appear run together in one otherName alt name, and split
                     // and formatted on the ICP-Brasil page: "07091985" as 07/09/1985,
                     // "12345678909" as 123.456.789-09, and the RG left-padded with zeros to 15
                     // digits.
                     return CertificateOptions{
                         .keyType = KeyType::Rsa2048,
                         .commonName = "JOAO DA SILVA:12345678909",
                         .extraSubject = {{"O", "ICP-Brasil"}, {"C", "BR"}},
                         .icpPerson =
                             IcpPerson{
                                 .birthDate = "07091985", .cpf = "12345678909", .rg = "4567890", .rgIssuer = "SSP SP"},
                         .altNames = "email:joao@example.com.br",
                         .issuer = &Authority()};
                 },
                 "JOAO DA SILVA:12345678909",
                 "AC Keldar de Teste",
                 "V\u00e1lido",
                 Hue::Green,
                 "01",
                 "Nome comum (CN): JOAO DA SILVA:12345678909\nOrganiza\u00e7\u00e3o (O): ICP-Brasil\nPa\u00eds (C): BR",
                 "RSA, 2048 bits",
                 kAbsent,
                 kAbsent,
                 "email:joao@example.com.br\notherName 2.16.76.1.3.1: 07091985"
                 "12345678909"
                 "00000000000"
                 "000000004567890"
                 "SSP SP",
                 kAbsent,
                 {{"Data de nascimento:", "07/09/1985"},
                  {"CPF:", "123.456.789-09"},
                  {"RG:", "000000004567890"},
                  {"\u00d3rg\u00e3o expedidor e UF:", "SSP SP"}}},
        ShowCase{"IcpCompany",
                 [] {
                     // The responsible person's name, the CNPJ, and the person's birth date with
                     // CPF become three otherName entries. The page formats "11222333000181" as
                     // 11.222.333/0001-81 and "31121970" as 31/12/1970.
                     return CertificateOptions{
                         .keyType = KeyType::EcP256,
                         .commonName = "EMPRESA EXEMPLO LTDA:11222333000181",
                         .icpCompany =
                             IcpCompany{.cnpj = "11222333000181",
                                        .responsible = "MARIA DA CONCEICAO",
                                        .responsiblePerson = IcpPerson{.birthDate = "31121970", .cpf = "98765432100"}},
                         .issuer = &Authority()};
                 },
                 "EMPRESA EXEMPLO LTDA:11222333000181",
                 "AC Keldar de Teste",
                 "V\u00e1lido",
                 Hue::Green,
                 "01",
                 "Nome comum (CN): EMPRESA EXEMPLO LTDA:11222333000181",
                 "EC (P-256), 256 bits",
                 kAbsent,
                 kAbsent,
                 "otherName 2.16.76.1.3.2: MARIA DA CONCEICAO\notherName 2.16.76.1.3.3: 11222333000181\n"
                 "otherName 2.16.76.1.3.4: 311219709876543210000000000000000000000000000000000",
                 kAbsent,
                 {{"Nome do respons\u00e1vel:", "MARIA DA CONCEICAO"},
                  {"CNPJ:", "11.222.333/0001-81"},
                  {"Data de nascimento do respons\u00e1vel:", "31/12/1970"},
                  {"CPF do respons\u00e1vel:", "987.654.321-00"}}},
        ShowCase{"NameWithMarkup",
                 [] { return CertificateOptions{.commonName = "<i>Fulano</i> & Cia"}; },
                 "<i>Fulano</i> & Cia",
                 "<i>Fulano</i> & Cia",
                 "V\u00e1lido",
                 Hue::Green,
                 "01",
                 "Nome comum (CN): <i>Fulano</i> & Cia",
                 "EC (P-256), 256 bits",
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 {}},
        ShowCase{"NoCommonName",
                 [] {
                     // With no common name, issued-to and issued-by fall back to the name fields,
                     // shown as "O=Sem Nome, C=BR", while the subject lists them in the order
                     // given, C before O.
                     return CertificateOptions{.commonName = "", .extraSubject = {{"C", "BR"}, {"O", "Sem Nome"}}};
                 },
                 "O=Sem Nome, C=BR",
                 "O=Sem Nome, C=BR",
                 "V\u00e1lido",
                 Hue::Green,
                 "01",
                 "Pa\u00eds (C): BR\nOrganiza\u00e7\u00e3o (O): Sem Nome",
                 "EC (P-256), 256 bits",
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 kAbsent,
                 {}}),
    CaseName<ShowCase>);

// ---- saving ----------------------------------------------------------------------------------

class ViewerSaveTest : public ViewerTest {
protected:
    void SetUp() override {
        // Every save test starts from the same shown certificate, named "Salvo" and issued by
        // Authority().
        m_certificate = testpki::MakeCertificate({.commonName = "Salvo", .issuer = &Authority()});
        Show(m_certificate.der);
    }

    QFileDialog* OpenSaveDialog() {
        auto* save = m_viewer->findChild<QPushButton*>(QStringLiteral("certificate-save"));
        EXPECT_NE(save, nullptr);
        if (save == nullptr) return nullptr;
        EXPECT_EQ(save->text(), QStringLiteral("&Salvar..."));
        // Clicks through the window as a person would, then waits for the dialog by its object
        // name; a null result has already recorded a failure.
        ClickThroughWindow(save);
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(WaitFor([&] {
            dialog = FindVisible<QFileDialog>(QStringLiteral("certificate-save-dialog"));
            return dialog != nullptr;
        }));
        return dialog;
    }

    // Picks the filter, puts the whole path into the name field (as typing would; the
    // test's key events carry only ASCII) and presses Enter.
    void SaveAs(const QString& path, const QString& filter) {
        QFileDialog* dialog = OpenSaveDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parent(), m_viewer.get());
        // The dialog belongs to the viewer and is Qt's own rather than the native one, so its name
        // field can be found as fileNameEdit.
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->nameFilters(),
                  QStringList({"Certificado DER (*.cer *.der)", "Certificado PEM (*.pem *.crt)"}));
        // The filter is picked before the name is typed, so the filter and the typed suffix
        // together decide the file's name and format.
        dialog->selectNameFilter(filter);
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
        // Only the closing of the dialog is awaited here; what was written is checked by the
        // callers.
        ASSERT_TRUE(
            WaitFor([&] { return FindVisible<QFileDialog>(QStringLiteral("certificate-save-dialog")) == nullptr; }));
    }

    static Bytes Read(const QString& path) {
        QFile file(path);
        // An unreadable or missing file reads as empty, which fails against any expected bytes.
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray bytes = file.readAll();
        return Bytes(bytes.begin(), bytes.end());
    }
    QStringList FilesIn(const testpki::TempDir& dir) const {
        // Hidden and system files are listed too, so a leftover temporary file of any kind is
        // seen.
        return QDir(QString::fromStdString(dir.path())).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    TestCertificate m_certificate;
};

struct SaveCase {
    const char* name;
    const char* filter;  // 0 DER, 1 PEM
    const char* typed;
    const char* written;
    bool pem;
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class ViewerSaveFormatTest : public ViewerSaveTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ViewerSaveFormatTest, WritesTheFormatTheFilterOrTheSuffixNames) {
    const SaveCase& c = GetParam();
    testpki::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    // "PEM" picks the PEM filter; any other value picks the DER one.
    const QString filter = QString::fromLatin1(c.filter) == QStringLiteral("PEM")
                               ? QStringLiteral("Certificado PEM (*.pem *.crt)")
                               : QStringLiteral("Certificado DER (*.cer *.der)");
    SaveAs(folder + QLatin1Char('/') + QString::fromUtf8(c.typed), filter);

    const QString written = folder + QLatin1Char('/') + QString::fromUtf8(c.written);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(written); })) << c.written;
    // A PEM expectation is the testpki encoding of the same DER; a DER expectation is the bytes
    // themselves.
    const Bytes expected = c.pem ? testpki::ToBytes(testpki::CertificatePem(m_certificate.der)) : m_certificate.der;
    EXPECT_EQ(Read(written), expected);
    // Only the file itself: no temporary left behind.
    EXPECT_EQ(FilesIn(dir), QStringList({QString::fromUtf8(c.written)}));
    // The status line names the full path written, and no message box is open.
    EXPECT_TRUE(Shown("save-status").contains(written)) << Shown("save-status").toStdString();
    EXPECT_EQ(FindVisible<QMessageBox>(QString()), nullptr);
}

// Traced: "meu" under DER becomes meu.cer with DER bytes. "meu.pem" under DER keeps its name and
// gets PEM, because the suffix wins. "meu.txt" under PEM keeps its name and takes the filter's
// PEM.
INSTANTIATE_TEST_SUITE_P(Formats, ViewerSaveFormatTest,
                         ::testing::Values(SaveCase{"DerFilterAddsCer", "DER", "meu", "meu.cer", false},
                                           SaveCase{"PemFilterAddsPem", "PEM", "meu", "meu.pem", true},
                                           SaveCase{"DerSuffixKept", "DER", "meu.der", "meu.der", false},
                                           SaveCase{"CrtIsPem", "PEM", "meu.crt", "meu.crt", true},
                                           SaveCase{"PemSuffixWinsOverTheDerFilter", "DER", "meu.pem", "meu.pem", true},
                                           SaveCase{"OtherSuffixTakesTheFilter", "PEM", "meu.txt", "meu.txt", true},
                                           SaveCase{"AccentsInTheName", "DER", "certificado jo\u00e3o",
                                                    "certificado jo\u00e3o.cer", false}),
                         CaseName<SaveCase>);

TEST_F(ViewerSaveTest, SuggestsTheCertificatesNameAndSwitchesItsSuffixWithTheFilter) {
    QFileDialog* dialog = OpenSaveDialog();
    ASSERT_NE(dialog, nullptr);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // The suggested name is the certificate's common name with the DER filter's .cer.
    EXPECT_EQ(name->text(), QStringLiteral("Salvo.cer"));
    dialog->selectNameFilter(QStringLiteral("Certificado PEM (*.pem *.crt)"));
    // The signal is emitted by hand, as a person's choice of filter would emit it, so the viewer
    // reacts and changes .cer to .pem.
    emit dialog->filterSelected(QStringLiteral("Certificado PEM (*.pem *.crt)"));
    EXPECT_EQ(name->text(), QStringLiteral("Salvo.pem"));
    // Escape cancels, and the test waits until no file dialog is visible.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(WaitFor([] { return FindVisible<QFileDialog>(QString()) == nullptr; }));
}

TEST_F(ViewerSaveTest, AnExistingFileIsReplacedOnlyWhenThePersonSaysSo) {
    testpki::TempDir dir;
    // A file already there, holding text that is not a certificate.
    const std::string existing = dir.Write("velho.cer", testpki::ToBytes("conteudo anterior"));
    const QString path = QString::fromStdString(existing);
    const QString question =
        QStringLiteral("O arquivo \u201c%1\u201d j\u00e1 existe. Deseja substitu\u00ed-lo?").arg(path);

    // No comes first and yes second, in one test. After No the file still holds the old text, so
    // the second save asks the same question again.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "yes" : "no");
        SaveAs(path, QStringLiteral("Certificado DER (*.cer *.der)"));
        ASSERT_TRUE(WaitFor([&] { return FindBox(question) != nullptr; }));
        QMessageBox* box = FindBox(question);
        EXPECT_EQ(box->parent(), m_viewer.get());
        EXPECT_EQ(box->button(QMessageBox::No)->text(), QStringLiteral("N\u00e3o"));
        box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        ASSERT_TRUE(WaitFor([&] { return FindBox(question) == nullptr; }));
        // A short wait, so a write made after the answer has finished before the file is read.
        QTest::qWait(20);
        EXPECT_EQ(Read(path), replace ? m_certificate.der : testpki::ToBytes("conteudo anterior"));
        // Either way the folder holds only velho.cer, with no temporary file beside it.
        EXPECT_EQ(FilesIn(dir), QStringList({"velho.cer"}));
    }
}

TEST_F(ViewerSaveTest, AFailedSaveIsReportedAndWritesNothing) {
    testpki::TempDir dir;
    // A folder that does not exist, so the save must fail.
    const QString missingFolder = QString::fromStdString(dir.path()) + QStringLiteral("/nao-existe");
    SaveAs(missingFolder + QStringLiteral("/certificado.cer"), QStringLiteral("Certificado DER (*.cer *.der)"));

    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        box = FindVisible<QMessageBox>(QStringLiteral("certificate-save-error"));
        return box != nullptr;
    }));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Erro"));
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->parent(), m_viewer.get());
    // The message names the full path and the cause.
    EXPECT_EQ(box->text(),
              QStringLiteral("N\u00e3o foi poss\u00edvel salvar o certificado em \u201c%1/certificado.cer\u201d: "
                             "a pasta n\u00e3o existe.")
                  .arg(missingFolder));
    EXPECT_TRUE(FilesIn(dir).isEmpty());
    // The save does not create the missing folder.
    EXPECT_FALSE(QDir(missingFolder).exists());
    // The status line stays empty after a failure.
    EXPECT_TRUE(Shown("save-status").isEmpty());
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(WaitFor([] { return FindVisible<QMessageBox>(QString()) == nullptr; }));
    // Dismissing the error leaves the viewer open.
    EXPECT_TRUE(m_viewer->isVisible());
}

// ---- the picture in the README ---------------------------------------------------------------

// Renders the viewer on a person's ICP-Brasil certificate. With KELDAR_VIEWER_PICTURE set
// to a path, the picture is also written there (docs/certificate-viewer.png is made so).
TEST_F(ViewerTest, ALongNameNeverMakesTheWindowLargerThanTheScreen) {
    // 64 KB without a space to wrap at, as subject and issuer.
    const std::string name(64 * 1024, 'N');
    qtui::CertificateViewerWindow* viewer = Show(testpki::MakeCertificate({.commonName = name}).der);
    const QRect area = viewer->screen()->availableGeometry();
    // The window, frame included, must still fit in the screen's available area.
    EXPECT_TRUE(area.contains(viewer->frameGeometry()))
        << viewer->frameGeometry().width() << "x" << viewer->frameGeometry().height();
    for (const char* button : {"certificate-save", "certificate-close"}) {
        const auto* pushButton = viewer->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(pushButton, nullptr);
        // Both buttons must lie wholly inside the window, checked with their rectangles mapped to
        // its coordinates.
        EXPECT_TRUE(viewer->rect().contains(QRect(pushButton->mapTo(viewer, QPoint(0, 0)), pushButton->size())))
            << button << " lies outside the window";
    }
    EXPECT_EQ(Shown("heading-name"), QString::fromStdString(name)) << "the whole name is there to select";
    // A window asked to grow past the screen stays on it.
    viewer->resize(40000, 40000);
    // Asked for 40000 by 40000 pixels, the window stays within the available area.
    EXPECT_LE(viewer->width(), area.width());
    EXPECT_LE(viewer->height(), area.height());
}

TEST_F(ViewerTest, PictureOfAPersonsCertificate) {
    // A full ICP-Brasil person certificate with a NIS, several key usages and an extended key
    // usage.
    const TestCertificate certificate =
        testpki::MakeCertificate({.keyType = KeyType::Rsa2048,
                                  .commonName = "MARIANA COSTA PEREIRA:12345678909",
                                  .extraSubject = {{"OU", "Certificado PF A3"}, {"O", "ICP-Brasil"}, {"C", "BR"}},
                                  .serialHex = "5A1C03E7B2904D18",
                                  .icpPerson = IcpPerson{.birthDate = "14031988",
                                                         .cpf = "12345678909",
                                                         .nis = "12345678901",
                                                         .rg = "287654321",
                                                         .rgIssuer = "SSP SP"},
                                  .altNames = "email:mariana.pereira@example.com.br",
                                  .keyUsage = "critical,digitalSignature,nonRepudiation,keyEncipherment",
                                  .extendedKeyUsage = "clientAuth,emailProtection",
                                  .issuer = &Authority()});
    Show(certificate.der);
    // A fixed size and the first tab make every run draw the same picture; qWait(50) lets layout
    // and painting settle.
    m_viewer->resize(640, 440);
    auto* tabs = m_viewer->findChild<QTabWidget*>(QStringLiteral("certificate-tabs"));
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(0);
    QTest::qWait(50);

    const QImage picture = m_viewer->grab().toImage();
    // grab() gives device pixels, so the image is the window size times devicePixelRatio.
    ASSERT_EQ(picture.size(), m_viewer->size() * m_viewer->devicePixelRatio());
    // The statement's green band is in the picture.
    const QLabel* statement = Label("validity-statement");
    ASSERT_NE(statement, nullptr);
    // A point 4 pixels in from the statement's right edge and 2 down, in window coordinates, must
    // have the palette's Window colour, which fills the band.
    const QPoint inBand = statement->mapTo(m_viewer.get(), QPoint(statement->width() - 4, 2));
    EXPECT_EQ(picture.pixelColor(inBand), statement->palette().color(QPalette::Window));

    const QByteArray target = qgetenv("KELDAR_VIEWER_PICTURE");
    // Without the variable nothing is written; with it, the PNG goes to the path it names.
    if (!target.isEmpty()) {
        EXPECT_TRUE(picture.save(QString::fromLocal8Bit(target), "PNG"));
    }
}

}  // namespace
