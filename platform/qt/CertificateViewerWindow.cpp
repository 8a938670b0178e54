// SPDX-License-Identifier: Apache-2.0
// The certificate viewer's window.
#include "CertificateViewerWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

#include "MessageBoxWindow.h"
#include "platform/CertificateTexts.h"

namespace qtui {
namespace {

using certview::ViewerRow;

// Only red, green and blue are given, so the colour is fully opaque.
QColor Colour(certview::Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

// A UTF-8 path with the system's separators, as the texts name it.
std::string NativePath(const std::string& path) { return ToUtf8(QDir::toNativeSeparators(FromUtf8(path))); }

// Every value cell in the viewer is built here. It wraps, can be selected with the mouse or
// keyboard so it can be copied, and uses the system's fixed-width font when the row asks for it.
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
    // The content widget stacks the form over a stretch, so the rows stay at the top of a tall
    // page. setWidgetResizable makes the content follow the scroll area's width, so long values
    // wrap instead of scrolling sideways.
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

    // Inserting at index 0 puts the widget above the form, however many rows are added before or
    // after.
    void AddAbove(QWidget* widget) { m_layout->insertWidget(0, widget); }

    // The caption is the row name plus a colon. setBuddy ties that caption to its value label. The
    // object name is empty unless one is passed.
    QLabel* Add(const QString& name, const QString& value, const QString& objectName = {}, bool fixedPitch = false) {
        QLabel* label = ValueLabel(value, objectName, fixedPitch);
        auto* caption = new QLabel(name + QLatin1Char(':'));
        caption->setBuddy(label);
        m_form->addRow(caption, label);
        return label;
    }

    // Each row's key, read as Latin-1, becomes the object name of its value label.
    void AddRows(const std::vector<ViewerRow>& rows) {
        for (const ViewerRow& row : rows)
            Add(FromUtf8(row.name), FromUtf8(row.value), QString::fromLatin1(row.key.c_str()), row.fixedPitch);
    }

    // FormPage only holds pointers. Once the returned scroll area is placed in a tab, it owns
    // everything built here, so the FormPage itself can be discarded.
    QScrollArea* Widget() const { return m_scroll; }

private:
    QScrollArea* m_scroll;
    QFormLayout* m_form;
    // This is set in the constructor body, because it needs the content widget created there.
    QVBoxLayout* m_layout = nullptr;
};

// A heading line takes the width the window gives it, however long its text: a name
// with no space to wrap at would otherwise set the window's least width.
void TakesTheWidthGiven(QLabel* label) {
    // Only the horizontal policy changes. The vertical one is kept, so the label still gets the
    // height its wrapped text needs.
    QSizePolicy policy = label->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Ignored);
    label->setSizePolicy(policy);
}

QString StatementText(const CertificateDetails& details) {
    // Valid gets the check mark, Expired the cross, and any other validity the hourglass.
    static const QChar kMarks[] = {QChar(0x2714), QChar(0x2716), QChar(0x231B)};  // check, cross, hourglass
    const QChar mark = details.validity == CertificateValidity::Valid     ? kMarks[0]
                       : details.validity == CertificateValidity::Expired ? kMarks[1]
                                                                          : kMarks[2];
    return QString(mark) + QLatin1Char(' ') + FromUtf8(certview::ValidityText(details));
}

}  // namespace

// The DER bytes are kept for saving later. The suggested file name is worked out once, when the
// window is built.
CertificateViewerWindow::CertificateViewerWindow(std::vector<std::uint8_t> der, const CertificateDetails& details,
                                                 const QPixmap& picture)
    : QDialog(nullptr), m_der(std::move(der)), m_suggestedName(FromUtf8(certview::SuggestedFileName(details))) {
    setObjectName(QStringLiteral("certificate-viewer"));
    setWindowTitle(FromUtf8(certview::ViewerTitle(details)));
    // The viewer is a non-modal top-level window with minimise and maximise buttons, so it can
    // stay open beside other windows.
    setWindowModality(Qt::NonModal);
    setSizeGripEnabled(true);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);

    auto* tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("certificate-tabs"));
    tabs->addTab(GeneralPage(details), QStringLiteral("Geral"));
    tabs->addTab(DetailsPage(details), QStringLiteral("Detalhes"));
    // The ICP-Brasil tab exists only when the certificate carries such fields.
    if (!details.icpFields.empty()) tabs->addTab(IcpPage(details), QStringLiteral("ICP-Brasil"));

    // The status line stays empty until a save succeeds. Stretch factor 1 lets it fill the space
    // left of the buttons, which pushes them to the right.
    m_saveStatus = ValueLabel(QString(), QStringLiteral("save-status"), false);
    m_saveStatus->setWordWrap(true);
    TakesTheWidthGiven(m_saveStatus);
    auto* save = new QPushButton(QStringLiteral("&Salvar..."));
    save->setObjectName(QStringLiteral("certificate-save"));
    save->setToolTip(QStringLiteral("Salva o certificado em um arquivo DER (.cer) ou PEM (.pem)"));
    auto* close = new QPushButton(QStringLiteral("&Fechar"));
    close->setObjectName(QStringLiteral("certificate-close"));
    // As the default button, Close answers Enter. It also gets the focus once the layout is built.
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { ChooseFileToSave(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // m_finished records that the dialog ended through accept, reject or done. hideEvent reads it
    // to tell a finished close from a hide that ended nothing.
    connect(this, &QDialog::finished, this, [this] { m_finished = true; });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_saveStatus, 1);
    buttons->addWidget(save);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Heading(details, picture));
    layout->addWidget(tabs, 1);
    layout->addLayout(buttons);
    // This is the starting size. showEvent shrinks it when the screen's free area is smaller.
    resize(660, 560);
    close->setFocus();
}

QWidget* CertificateViewerWindow::Heading(const CertificateDetails& details, const QPixmap& strip) {
    auto* heading = new QWidget;
    heading->setObjectName(QStringLiteral("certificate-heading"));
    auto* picture = new QLabel;
    // Only the top-left 32×32 area of the picture is shown. A null picture leaves the label empty.
    if (!strip.isNull()) picture->setPixmap(strip.copy(0, 0, 32, 32));
    QLabel* name = ValueLabel(FromUtf8(certview::DisplayName(details.subject, details.subjectLine)),
                              QStringLiteral("heading-name"), false);
    QFont large = name->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    large.setBold(true);
    name->setFont(large);
    QLabel* issuer = ValueLabel(FromUtf8(certview::IssuerHeading(details)), QStringLiteral("heading-issuer"), false);
    // Both heading lines ignore their text's width, so a long name or issuer cannot widen the
    // window.
    TakesTheWidthGiven(name);
    TakesTheWidthGiven(issuer);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(name);
    texts->addWidget(issuer);
    auto* layout = new QHBoxLayout(heading);
    layout->setContentsMargins(0, 0, 0, 4);
    // The picture stays at the top when the texts wrap onto several lines. The texts take all the
    // remaining width.
    layout->addWidget(picture, 0, Qt::AlignTop);
    layout->addLayout(texts, 1);
    return heading;
}

void CertificateViewerWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Falls back to the primary screen. With no screen at all, the window is left as it is.
    const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // The frame the window system adds is known once the window is mapped; until then none.
    const QSize frame = (frameGeometry().size() - size()).expandedTo(QSize(0, 0));
    // An area of 1280×720 with a 16×39 frame allows 1264×681. The 1×1 floor keeps the maximum
    // valid on a tiny area.
    const QSize largest = (area.size() - frame).expandedTo(QSize(1, 1));
    setMaximumSize(largest);
    // The window is only ever shrunk here. One already within the limit keeps its size.
    if (width() > largest.width() || height() > largest.height()) resize(size().boundedTo(largest));
    QRect placed = frameGeometry();
    // The right and bottom edges are pulled in first, then the left and top, so a frame bigger
    // than the area ends with its top-left corner inside. A 400-wide frame at x=1200 on a
    // 1280-wide area has right edge 1599, which is clamped to 1279, leaving left at 880.
    if (!area.contains(placed)) {
        placed.moveRight(std::min(placed.right(), area.right()));
        placed.moveBottom(std::min(placed.bottom(), area.bottom()));
        placed.moveLeft(std::max(placed.left(), area.left()));
        placed.moveTop(std::max(placed.top(), area.top()));
        move(placed.topLeft());
    }
}

void CertificateViewerWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (event->spontaneous() || m_finished) return;  // minimised, or closed as usual
    // A close hides the window before it finishes: look again once the close is over.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // reject() ends the dialog, so finished fires and sets m_finished. A window that was
            // shown again in the meantime is left alone.
            if (!m_finished && !isVisible()) reject();
        },
        Qt::QueuedConnection);
}

QWidget* CertificateViewerWindow::GeneralPage(const CertificateDetails& details) {
    FormPage page(QStringLiteral("general-page"));
    // The statement a person looks for first: valid now, expired or not yet valid.
    QLabel* statement = ValueLabel(StatementText(details), QStringLiteral("validity-statement"), false);
    const certview::ValidityColours colours = certview::ColoursFor(details.validity);
    QPalette palette = statement->palette();
    palette.setColor(QPalette::WindowText, Colour(colours.text));
    palette.setColor(QPalette::Window, Colour(colours.background));
    statement->setPalette(palette);
    // A label paints its palette's Window colour only when it fills its own background. The margin
    // keeps the text off the edge of that colour.
    statement->setAutoFillBackground(true);
    statement->setMargin(8);
    QFont bold = statement->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    statement->setFont(bold);
    // The statement sits above all the general rows.
    page.AddAbove(statement);

    page.AddRows(certview::GeneralRows(details));
    return page.Widget();
}

QWidget* CertificateViewerWindow::DetailsPage(const CertificateDetails& details) {
    FormPage page(QStringLiteral("details-page"));
    page.AddRows(certview::DetailsRows(details));
    return page.Widget();
}

QWidget* CertificateViewerWindow::IcpPage(const CertificateDetails& details) {
    FormPage page(QStringLiteral("icp-page"));
    page.AddRows(certview::IcpRows(details));
    return page.Widget();
}

// ---- saving ------------------------------------------------------------------------------

void CertificateViewerWindow::ChooseFileToSave() {
    // While m_saveDialog points to a dialog, clicking Save again brings that dialog forward
    // instead of opening a second one.
    if (m_saveDialog != nullptr) {
        m_saveDialog->raise();
        m_saveDialog->activateWindow();
        return;
    }
    auto* dialog = new QFileDialog(this, QStringLiteral("Salvar certificado"), QDir::homePath());
    m_saveDialog = dialog;
    dialog->setObjectName(QStringLiteral("certificate-save-dialog"));
    // The labels set below apply to Qt's own file dialog.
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
    // The name field starts with the suggested name, in the home folder.
    dialog->selectFile(m_suggestedName);
    // WindowModal blocks only this viewer. show() returns at once, and the answer arrives through
    // finished.
    dialog->setWindowModality(Qt::WindowModal);
    // When the format changes, the selected file's name is passed through WithFormatSuffix for the
    // new format. Nothing happens unless exactly one file, not a folder, is selected, and
    // selectFile is called only when the name actually changes.
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        const QStringList chosen = dialog->selectedFiles();
        if (chosen.size() != 1 || QFileInfo(chosen.first()).isDir()) return;
        const QString renamed =
            FromUtf8(certview::WithFormatSuffix(ToUtf8(QFileInfo(chosen.first()).fileName()), FormatOfFilter(filter)));
        if (renamed != QFileInfo(chosen.first()).fileName()) dialog->selectFile(renamed);
    });
    // The files and filter are read before deleteLater, which defers deletion until the lambda is
    // done. A cancel or an empty selection does nothing.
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
    // The existence check and the question both use the path ResolveSaveTarget settles, not the
    // path as typed.
    const certview::SaveTarget target = certview::ResolveSaveTarget(ToUtf8(path), FormatOfFilter(filter));
    const QFileInfo existing(FromUtf8(target.path));
    // A missing target goes straight to Save. So does a folder, which then fails with the folder
    // message.
    if (!existing.exists() || existing.isDir()) {
        Save(target);
        return;
    }
    QMessageBox* question = MakeMessageBox(FromUtf8(certview::ReplaceQuestionText(NativePath(target.path))),
                                           FromUtf8(certview::SaveCaption()), MB_YESNO | MB_ICONWARNING, this);
    question->setObjectName(QStringLiteral("certificate-replace-question"));
    // No is the default, so pressing Enter does not replace a file.
    question->setDefaultButton(QMessageBox::No);
    // The target is captured by value because FileChosen has returned long before the question is
    // answered.
    connect(question, &QMessageBox::finished, this, [this, question, target] {
        const bool replace = MessageBoxAnswer(*question) == IDYES;
        question->deleteLater();
        if (replace) Save(target);
    });
    question->show();
}

void CertificateViewerWindow::Save(const certview::SaveTarget& target) {
    QString error;
    bool written = false;
    // Any std::exception from building or writing the content is reported with the out-of-memory
    // text.
    try {
        written = WriteCertificateFile(target, m_der, error);
    } catch (const std::exception&) {
        error = FromUtf8(certview::SaveOutOfMemoryText());
    }
    if (!written) {
        // An earlier success text is cleared, so it does not sit beside a failure.
        m_saveStatus->clear();
        ShowSaveFailure(error);
        return;
    }
    // On success the status line names the path, with the system's separators, and the format.
    m_saveStatus->setText(FromUtf8(certview::SavedText(NativePath(target.path), target.format)));
}

void CertificateViewerWindow::ShowSaveFailure(const QString& text) {
    // The error box shows without blocking and deletes itself once it is finished.
    QMessageBox* box = MakeMessageBox(text, QStringLiteral("Erro"), MB_OK | MB_ICONERROR, this);
    box->setObjectName(QStringLiteral("certificate-save-error"));
    connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
    box->show();
}

}  // namespace qtui
