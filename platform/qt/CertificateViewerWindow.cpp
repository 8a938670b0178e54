// SPDX-License-Identifier: Apache-2.0
// The certificate viewer's window.
#include "CertificateViewerWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "CertificateTexts.h"
#include "MessageBoxWindow.h"
#include "Pictures.h"
#include "res/resource.h"

namespace qtui {
namespace {

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* ValueLabel(const QString& text, const QString& objectName, bool fixedPitch) {
    auto* label = new QLabel;
    // Certificate contents are shown as they are, never interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (fixedPitch) label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

// A page of the viewer: a form of "name: value" rows that scrolls when it does not fit.
class FormPage {
public:
    explicit FormPage(const QString& objectName) : m_scroll(new QScrollArea), m_form(new QFormLayout) {
        m_scroll->setObjectName(objectName);
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        m_layout = new QVBoxLayout(content);
        m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
        m_form->setRowWrapPolicy(QFormLayout::DontWrapRows);
        m_form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_form->setVerticalSpacing(8);
        m_layout->addLayout(m_form);
        m_layout->addStretch(1);
        m_scroll->setWidget(content);
    }

    void AddAbove(QWidget* widget) { m_layout->insertWidget(0, widget); }

    QLabel* Add(const QString& name, const QString& value, const QString& objectName = {}, bool fixedPitch = false) {
        QLabel* label = ValueLabel(value, objectName, fixedPitch);
        auto* caption = new QLabel(name + QLatin1Char(':'));
        caption->setBuddy(label);
        m_form->addRow(caption, label);
        return label;
    }

    QScrollArea* Widget() const { return m_scroll; }

private:
    QScrollArea* m_scroll;
    QFormLayout* m_form;
    QVBoxLayout* m_layout = nullptr;
};

QString StatementText(const CertificateDetails& details) {
    static const QChar kMarks[] = {QChar(0x2714), QChar(0x2716), QChar(0x231B)};  // check, cross, hourglass
    const QChar mark = details.validity == CertificateValidity::Valid     ? kMarks[0]
                       : details.validity == CertificateValidity::Expired ? kMarks[1]
                                                                          : kMarks[2];
    QString text = QString(mark) + QLatin1Char(' ') + Utf8(details.validityStatement);
    // The decoder dates the other two statements; a valid one says until when.
    if (details.validity == CertificateValidity::Valid) text += QStringLiteral(" at\u00e9 ") + Utf8(details.notAfter);
    return text;
}

// A file name made from the certificate's name: characters that file systems refuse
// become '_'.
QString SuggestedFileName(const CertificateDetails& details) {
    QString name = DisplayName(details.subject, details.subjectLine).trimmed();
    for (QChar& c : name) {
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
    }
    if (name.isEmpty() || name == AbsentText() || name.startsWith(QLatin1Char('.')))
        name = QStringLiteral("certificado");
    return name.left(120) + QStringLiteral(".cer");
}

// The same name with the suffix of the filter chosen, when it carried one of ours.
QString WithFilterSuffix(const QString& fileName, const QString& filter) {
    const SaveTarget current = ResolveSaveTarget(fileName, QString());
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    static const QStringList kOurs = {QStringLiteral("cer"), QStringLiteral("der"), QStringLiteral("pem"),
                                      QStringLiteral("crt")};
    if (!kOurs.contains(suffix)) return fileName;
    const bool wantPem = filter == CertificateSaveFilters().at(1);
    if ((current.format == CertificateFormat::Pem) == wantPem) return fileName;
    return QFileInfo(fileName).completeBaseName() + (wantPem ? QStringLiteral(".pem") : QStringLiteral(".cer"));
}

}  // namespace

CertificateViewerWindow::CertificateViewerWindow(std::vector<std::uint8_t> der, const CertificateDetails& details)
    : QDialog(nullptr), m_der(std::move(der)), m_suggestedName(SuggestedFileName(details)) {
    setObjectName(QStringLiteral("certificate-viewer"));
    setWindowTitle(ViewerTitle(details));
    setWindowModality(Qt::NonModal);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("certificate-tabs"));
    tabs->addTab(GeneralPage(details), QStringLiteral("Geral"));
    tabs->addTab(DetailsPage(details), QStringLiteral("Detalhes"));
    if (!details.icpFields.empty()) tabs->addTab(IcpPage(details), QStringLiteral("ICP-Brasil"));

    m_saveStatus = ValueLabel(QString(), QStringLiteral("save-status"), false);
    m_saveStatus->setWordWrap(true);
    auto* save = new QPushButton(QStringLiteral("&Salvar..."));
    save->setObjectName(QStringLiteral("certificate-save"));
    save->setToolTip(QStringLiteral("Salva o certificado em um arquivo DER (.cer) ou PEM (.pem)"));
    auto* close = new QPushButton(QStringLiteral("&Fechar"));
    close->setObjectName(QStringLiteral("certificate-close"));
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { ChooseFileToSave(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_saveStatus, 1);
    buttons->addWidget(save);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(details));
    layout->addWidget(tabs, 1);
    layout->addLayout(buttons);
    resize(660, 560);
    close->setFocus();
}

QWidget* CertificateViewerWindow::Heading(const CertificateDetails& details) {
    auto* heading = new QWidget;
    heading->setObjectName(QStringLiteral("certificate-heading"));
    auto* picture = new QLabel;
    RegisterPictures();
    const QPixmap strip = LoadPicture(IDB_TREE_IMAGES);
    if (!strip.isNull()) picture->setPixmap(strip.copy(0, 0, 32, 32));
    QLabel* name = ValueLabel(DisplayName(details.subject, details.subjectLine), QStringLiteral("heading-name"), false);
    QFont large = name->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    name->setFont(large);
    QLabel* issuer = ValueLabel(QStringLiteral("Emitido por: ") + DisplayName(details.issuer, details.issuerLine),
                                QStringLiteral("heading-issuer"), false);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(name);
    texts->addWidget(issuer);
    auto* layout = new QHBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return heading;
}

QWidget* CertificateViewerWindow::GeneralPage(const CertificateDetails& details) {
    FormPage page(QStringLiteral("general-page"));
    // The statement a person looks for first: valid now, expired or not yet valid.
    QLabel* statement = ValueLabel(StatementText(details), QStringLiteral("validity-statement"), false);
    const ValidityColours colours = ColoursFor(details.validity);
    QPalette palette = statement->palette();
    palette.setColor(QPalette::WindowText, colours.text);
    palette.setColor(QPalette::Window, colours.background);
    statement->setPalette(palette);
    statement->setAutoFillBackground(true);
    statement->setMargin(8);
    QFont bold = statement->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    statement->setFont(bold);
    page.AddAbove(statement);

    page.Add(QStringLiteral("Emitido para"), DisplayName(details.subject, details.subjectLine),
             QStringLiteral("issued-to"));
    page.Add(QStringLiteral("Emitido por"), DisplayName(details.issuer, details.issuerLine),
             QStringLiteral("issued-by"));
    page.Add(QStringLiteral("V\u00e1lido a partir de"), Utf8(details.notBefore), QStringLiteral("valid-from"));
    page.Add(QStringLiteral("V\u00e1lido at\u00e9"), Utf8(details.notAfter), QStringLiteral("valid-until"));
    page.Add(QStringLiteral("N\u00famero de s\u00e9rie"), HexLines(details.serialNumber),
             QStringLiteral("serial-number"), true);
    page.Add(QStringLiteral("Impress\u00e3o digital SHA-1"), HexLines(details.sha1Fingerprint, 10),
             QStringLiteral("sha1-fingerprint"), true);
    page.Add(QStringLiteral("Impress\u00e3o digital SHA-256"), HexLines(details.sha256Fingerprint),
             QStringLiteral("sha256-fingerprint"), true);
    return page.Widget();
}

QWidget* CertificateViewerWindow::DetailsPage(const CertificateDetails& details) {
    FormPage page(QStringLiteral("details-page"));
    page.Add(QStringLiteral("Assunto"), AttributeLines(details.subject), QStringLiteral("subject"));
    page.Add(QStringLiteral("Emissor"), AttributeLines(details.issuer), QStringLiteral("issuer"));
    // The decoder gives 0 for a version field out of any sensible range.
    const QString version =
        details.version > 0 ? QString::number(details.version) : QStringLiteral("(valor malformado)");
    page.Add(QStringLiteral("Vers\u00e3o"), version, QStringLiteral("version"));
    page.Add(QStringLiteral("Algoritmo de assinatura"), Utf8(details.signatureAlgorithm),
             QStringLiteral("signature-algorithm"));
    page.Add(QStringLiteral("Chave p\u00fablica"), PublicKeyText(details), QStringLiteral("public-key"));
    page.Add(QStringLiteral("Uso da chave"), ListLines(details.keyUsage), QStringLiteral("key-usage"));
    page.Add(QStringLiteral("Uso estendido da chave"), ListLines(details.extendedKeyUsage),
             QStringLiteral("extended-key-usage"));
    page.Add(QStringLiteral("Nomes alternativos"), ListLines(details.subjectAltNames),
             QStringLiteral("subject-alt-names"));
    page.Add(QStringLiteral("Restri\u00e7\u00f5es b\u00e1sicas"),
             details.basicConstraints.empty() ? AbsentText() : Utf8(details.basicConstraints),
             QStringLiteral("basic-constraints"));
    return page.Widget();
}

QWidget* CertificateViewerWindow::IcpPage(const CertificateDetails& details) {
    FormPage page(QStringLiteral("icp-page"));
    for (const CertificateField& field : details.icpFields)
        page.Add(Utf8(field.name), Utf8(field.value), QStringLiteral("icp-value"));
    return page.Widget();
}

// ---- saving ------------------------------------------------------------------------------

void CertificateViewerWindow::ChooseFileToSave() {
    if (m_saveDialog != nullptr) {
        m_saveDialog->raise();
        m_saveDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Salvar certificado"), QDir::homePath());
    m_saveDialog = dialog;
    dialog->setObjectName(QStringLiteral("certificate-save-dialog"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The question about replacing a file is asked here, after the suffix is settled.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters(CertificateSaveFilters());
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Salvar em:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Nome do arquivo:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Formato:"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("&Salvar"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Cancelar"));
    dialog->selectFile(m_suggestedName);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.size() != 1 || QFileInfo(chosen.first()).isDir()) return;
        const QString renamed = WithFilterSuffix(QFileInfo(chosen.first()).fileName(), filter);
        if (renamed != QFileInfo(chosen.first()).fileName()) dialog->selectFile(renamed);
    });
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        const QStringList files = dialog->selectedFiles();
        const QString filter = dialog->selectedNameFilter();
        dialog->deleteLater();
        if (result != QDialog::Accepted || files.isEmpty()) return;
        FileChosen(files.first(), filter);
    });
    dialog->show();
}

void CertificateViewerWindow::FileChosen(const QString& path, const QString& filter) {
    const SaveTarget target = ResolveSaveTarget(path, filter);
    const QFileInfo existing(target.path);
    if (!existing.exists() || existing.isDir()) {
        Save(target);
        return;
    }
    QMessageBox* question =
        MakeMessageBox(QStringLiteral("O arquivo \u201c%1\u201d j\u00e1 existe. Deseja substitu\u00ed-lo?")
                           .arg(QDir::toNativeSeparators(target.path)),
                       QStringLiteral("Salvar certificado"), MB_YESNO | MB_ICONWARNING, this);
    question->setObjectName(QStringLiteral("certificate-replace-question"));
    question->setDefaultButton(QMessageBox::No);
    connect(question, &QMessageBox::finished, this, [this, question, target] {
        const bool replace = MessageBoxAnswer(*question) == IDYES;
        question->deleteLater();
        if (replace) Save(target);
    });
    question->show();
}

void CertificateViewerWindow::Save(const SaveTarget& target) {
    QString error;
    bool written = false;
    try {
        written = WriteCertificateFile(target, m_der, error);
    } catch (const std::exception&) {
        error = QStringLiteral("N\u00e3o h\u00e1 mem\u00f3ria para salvar o certificado.");
    }
    if (!written) {
        m_saveStatus->clear();
        ShowSaveFailure(error);
        return;
    }
    m_saveStatus->setText(QStringLiteral("Certificado salvo em \u201c%1\u201d (%2).")
                              .arg(QDir::toNativeSeparators(target.path), target.format == CertificateFormat::Pem
                                                                              ? QStringLiteral("PEM")
                                                                              : QStringLiteral("DER")));
}

void CertificateViewerWindow::ShowSaveFailure(const QString& text) {
    QMessageBox* box = MakeMessageBox(text, QStringLiteral("Erro"), MB_OK | MB_ICONERROR, this);
    box->setObjectName(QStringLiteral("certificate-save-error"));
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    box->show();
}

}  // namespace qtui
