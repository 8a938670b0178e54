// SPDX-License-Identifier: Apache-2.0
// The Qt backend: set-up, handles, and the windows the user answers (dialogs, message
// boxes, the file dialog, the certificate viewer); the main window's picture. The other
// services are in QtBackendControls.cpp, QtBackendImages.cpp and QtBackendKernel.cpp.
#include "QtBackend.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <vector>

#include "Bitmap.h"
#include "CertificateViewerWindow.h"
#include "Cp1252.h"
#include "DialogBuilder.h"
#include "DialogWindow.h"
#include "DragImage.h"
#include "FileOpenDialog.h"
#include "HandleRegistry.h"
#include "ImageList.h"
#include "MessageBoxWindow.h"
#include "Pictures.h"
#include "QtTranslations.h"
#include "TreeControl.h"
#include "WindowWait.h"
#include "platform/DialogTemplate.h"

using namespace qtui;

namespace {

// Uses the owner's screen, or else the primary one. The window's current size is used, so it must
// already have its final size.
void CenterOnScreen(QWidget& window, const QWidget* owner) {
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

}  // namespace

QtBackend::QtBackend(const ApplicationResources& resources)
    : m_resources(resources), m_context(std::make_unique<QObject>()), m_handles(std::make_unique<HandleRegistry>()) {
    // Without a QApplication there is nothing to build widgets on, so the process stops at once.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fputs("keldar: the Qt backend needs a QApplication\n", stderr);
        std::abort();
    }
    QApplication::setApplicationName(QString::fromUtf8(m_resources.productName));
    QApplication::setApplicationVersion(QString::fromUtf8(m_resources.version));
    QApplication::setOrganizationName(QString());
    QGuiApplication::setDesktopFileName(QString::fromUtf8(m_resources.programName));
    QApplication::setWindowIcon(ProgramIcon(m_resources));
    // The translator lives in m_qtTexts and stays installed while the backend holds it.
    m_qtTexts = InstallPortugueseQtTexts();
    // The program ends through its main window's procedure, never because the last
    // window was hidden.
    QApplication::setQuitOnLastWindowClosed(false);
}

// The drag image goes first. A negative cursor count means the cursor is still hidden, so its
// override is undone.
QtBackend::~QtBackend() {
    m_drag.reset();
    if (m_cursorCount < 0) QApplication::restoreOverrideCursor();
    // A QPointer reads null for a dialog already destroyed, and deleting null does nothing. Only
    // dialogs still alive are deleted.
    for (const QPointer<QObject>& window : m_windows) delete window.data();
}

void QtBackend::SetScreenshotPath(const std::string& png, int delayMs) {
    m_screenshotPath = png;
    m_screenshotDelayMs = delayMs;
}

// ---- handles -----------------------------------------------------------------------

WindowHandle* QtBackend::GuiHandle(HWND window) const {
    if (window == nullptr) return nullptr;
    // Window calls from a worker thread get null, so they find no window. The warning is printed
    // once per process.
    if (!OnGuiThread()) {
        static std::once_flag warned;
        std::call_once(warned, [] { std::fputs("keldar: a window call from a worker thread was refused\n", stderr); });
        return nullptr;
    }
    return AsHandle(window);
}

DialogWindow* QtBackend::DialogOf(HWND window) const {
    WindowHandle* handle = GuiHandle(window);
    // A handle that is not a dialog's gives null.
    if (handle == nullptr || handle->Kind() != HandleKind::Dialog) return nullptr;
    return handle->Dialog();
}

TreeControl* QtBackend::TreeOf(HWND window) const {
    WindowHandle* handle = GuiHandle(window);
    // qobject_cast gives null for a widget that is gone or is not a tree.
    return handle != nullptr ? qobject_cast<TreeControl*>(handle->Widget()) : nullptr;
}

QWidget* QtBackend::WidgetOf(HWND window) const {
    WindowHandle* handle = GuiHandle(window);
    return handle != nullptr ? handle->Widget() : nullptr;
}

HWND QtBackend::MainWindow() const { return m_main; }

void QtBackend::RaiseMainWindow() {
    QWidget* window = WidgetOf(m_main);
    if (window == nullptr || !window->isVisible()) return;
    // Only the minimised bit is cleared, so a maximised window stays maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

ImageList* QtBackend::FindImageList(HIMAGELIST list) const {
    // Handles are compared by address against the lists this backend made. An unknown handle gives
    // null.
    auto it = std::find_if(m_imageLists.begin(), m_imageLists.end(), [list](const auto& l) { return l.get() == list; });
    return it != m_imageLists.end() ? it->get() : nullptr;
}

Bitmap* QtBackend::FindBitmap(HBITMAP bitmap) const {
    auto it = std::find_if(m_bitmaps.begin(), m_bitmaps.end(), [bitmap](const auto& b) { return b.get() == bitmap; });
    return it != m_bitmaps.end() ? it->get() : nullptr;
}

// ---- dialogs -----------------------------------------------------------------------

DialogWindow* QtBackend::CreateDialog(int templateId, HWND owner, DLGPROC proc, LPARAM init) {
    const DialogTemplate* dialogTemplate = m_resources.FindDialog(templateId);
    // An unknown template or a missing procedure fails before any handle is made.
    if (dialogTemplate == nullptr || proc == nullptr) return nullptr;
    QWidget* ownerWidget = nullptr;
    if (owner != nullptr) {
        QWidget* widget = WidgetOf(owner);
        if (widget == nullptr) return nullptr;
        // The dialog belongs to the owner's top-level window, even when the owner handle names a
        // control.
        ownerWidget = widget->window();
    }

    // The handle exists before the dialog so the dialog and its controls can refer to it. Handles
    // are never freed before the backend.
    WindowHandle* self = m_handles->Create(HandleKind::Dialog);
    auto* dialog = new DialogWindow(*dialogTemplate, proc, self, ownerWidget);
    self->Attach(dialog, dialog);
    BuildControls(*dialog, *m_handles, m_resources);
    // Entries whose dialog has already been destroyed are dropped, so the list does not grow with
    // dead windows.
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), nullptr), m_windows.end());
    m_windows.emplace_back(dialog);
    // Only the first dialog opened without an owner becomes the main window.
    const bool isMain = m_main == nullptr && owner == nullptr;
    if (isMain) m_main = self;
    if (ownerWidget != nullptr) dialog->setWindowModality(Qt::WindowModal);

    // The window appears only once WM_INITDIALOG has been handled.
    WindowHandle* firstTabStop = dialog->FirstTabStop();
    // wParam carries the first tab stop's handle. A non-zero answer asks for the focus to be put
    // there.
    const INT_PTR setFocus = dialog->Send(WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), init);
    // A procedure that ended the dialog during WM_INITDIALOG gets it back without it ever being
    // shown.
    if (dialog->HasEnded()) return dialog;
    CenterOnScreen(*dialog, ownerWidget);
    if (isMain && !m_screenshotPath.empty()) ArmScreenshot(dialog);
    dialog->show();
    dialog->activateWindow();
    if (setFocus != FALSE && firstTabStop != nullptr && firstTabStop->Widget() != nullptr) {
        firstTabStop->Widget()->setFocus(Qt::OtherFocusReason);
    }
    return dialog;
}

INT_PTR QtBackend::DialogBoxParamA(HINSTANCE, int templateId, HWND owner, DLGPROC proc, LPARAM init) {
    // The window goes once its call returns, never before: a dialog ended while a later
    // one is still open keeps its window (hidden) until the later one's call has returned.
    const bool fromWorker = !OnGuiThread();
    // Shared, so the opener, which may run on the GUI thread, hands back the dialog. The QPointer
    // reads null once it is destroyed.
    auto created = std::make_shared<QPointer<DialogWindow>>();
    const Opener open = [this, templateId, owner, proc, init, fromWorker, created](const Finish& finish) {
        DialogWindow* dialog = CreateDialog(templateId, owner, proc, init);
        *created = dialog;
        if (dialog == nullptr) {
            // -1 is the answer for a dialog that could not be made.
            finish(-1);
            return;
        }
        if (dialog->HasEnded()) {
            finish(dialog->Result());
            // From a worker, the dialog is deleted on the GUI thread. From the GUI thread, it is
            // deleted after the wait returns.
            if (fromWorker) dialog->deleteLater();
            return;
        }
        QObject::connect(dialog, &DialogWindow::ended, dialog, [dialog, finish, fromWorker] {
            finish(dialog->Result());
            if (fromWorker) dialog->deleteLater();
        });
    };
    const INT_PTR result = OpenAndWait(m_context.get(), open, -1);
    // Deleting the data of a QPointer that reads null does nothing, for a dialog already gone.
    if (!fromWorker) delete created->data();
    return result;
}

HWND QtBackend::OpenDialogForTest(int templateId, DLGPROC proc, LPARAM init) {
    DialogWindow* dialog = CreateDialog(templateId, nullptr, proc, init);
    return dialog != nullptr ? dialog->Handle() : nullptr;
}

BOOL QtBackend::EndDialog(HWND window, INT_PTR result) {
    DialogWindow* dialog = DialogOf(window);
    if (dialog == nullptr) return FALSE;
    return dialog->End(result) ? TRUE : FALSE;
}

int QtBackend::MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    // Plain bytes cross to the GUI thread; the Qt texts are made there.
    const std::string message = text != nullptr ? text : "";
    const std::string title = caption != nullptr ? caption : "";
    const Opener open = [this, owner, message, title, type](const Finish& finish) {
        // The owner is looked up on the GUI thread. An unknown owner gives a box without one.
        QWidget* ownerWidget = owner != nullptr ? WidgetOf(owner) : nullptr;
        QMessageBox* box = MakeMessageBox(FromCp1252(message.c_str()), FromCp1252(title.c_str()), type,
                                          ownerWidget != nullptr ? ownerWidget->window() : nullptr);
        box->setObjectName(QStringLiteral("message-box"));
        QObject::connect(box, &QMessageBox::finished, box, [box, finish] {
            finish(MessageBoxAnswer(*box));
            // deleteLater, because this runs inside the box's own signal.
            box->deleteLater();
        });
        box->show();
        box->activateWindow();
    };
    return static_cast<int>(OpenAndWait(m_context.get(), open, 0));
}

int QtBackend::ShowCertificateViewer(const std::uint8_t* der, std::size_t length) {
    // Decoded on the calling thread; only the window is made on the GUI thread.
    const CertificateDetails details = DecodeCertificateDetails(der, length, std::time(nullptr));
    if (!details.ok) return 1;
    // The bytes are copied so the window does not point into the caller's buffer.
    const std::vector<std::uint8_t> bytes(der, der + length);
    const Opener open = [this, bytes, details](const Finish& finish) {
        const QPixmap strip = LoadPicture(m_resources, m_resources.viewerPicture);
        auto* viewer = new CertificateViewerWindow(bytes, details, strip);
        QObject::connect(viewer, &QDialog::finished, viewer, [viewer, finish] {
            finish(0);
            viewer->deleteLater();
        });
        // Destroyed without finishing (by someone else): the wait ends all the same.
        QObject::connect(viewer, &QObject::destroyed, m_context.get(), [finish] { finish(0); });
        viewer->show();
        viewer->activateWindow();
    };
    return static_cast<int>(OpenAndWait(m_context.get(), open, 1));
}

BOOL QtBackend::GetOpenFileNameA(OPENFILENAMEA* record) {
    if (record == nullptr) return FALSE;
    const HWND owner = record->hwndOwner;
    const Opener open = [this, record, owner](const Finish& finish) {
        // The file dialog always belongs to a window: its owner, or else the main window.
        QWidget* ownerWidget = WidgetOf(owner != nullptr ? owner : m_main);
        OpenFileDialog(*record, ownerWidget != nullptr ? ownerWidget->window() : nullptr, finish);
    };
    return static_cast<BOOL>(OpenAndWait(m_context.get(), open, FALSE));
}

// ---- screenshot ----------------------------------------------------------------------

void QtBackend::ArmScreenshot(DialogWindow* dialog) {
    // Guarded, so a dialog destroyed before the timer fires is skipped.
    const QPointer<DialogWindow> target(dialog);
    // Queued, so the delay starts after the first paint has returned. The delay counts from that
    // paint.
    QObject::connect(
        dialog, &DialogWindow::firstPainted, m_context.get(),
        [this, target] {
            QTimer::singleShot(m_screenshotDelayMs, m_context.get(), [this, target] {
                if (target != nullptr) TakeScreenshot(target.data());
            });
        },
        Qt::QueuedConnection);
}

void QtBackend::TakeScreenshot(DialogWindow* dialog) {
    const QPixmap picture = dialog->grab();
    const bool saved = picture.save(QString::fromStdString(m_screenshotPath), "PNG");
    if (!saved) std::fprintf(stderr, "keldar: could not write the picture to %s\n", m_screenshotPath.c_str());
    // The process ends either way, with 0 for a saved picture and 1 otherwise.
    ExitProcess(saved ? 0 : 1);
}
