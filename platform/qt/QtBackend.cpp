// The Qt backend: the platform's services over Qt widgets.
#include "QtBackend.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>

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
#include "TextFit.h"
#include "TreeControl.h"
#include "WindowWait.h"
#include "platform/DialogTemplate.h"
#include "res/resource.h"

using namespace qtui;

namespace {

// The largest text limit an edit field takes.
constexpr int kMaxEditLimit = 32767;

void CenterOnScreen(QWidget& window, const QWidget* owner) {
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

}  // namespace

QtBackend::QtBackend() : m_context(std::make_unique<QObject>()), m_handles(std::make_unique<HandleRegistry>()) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fputs("keldar: the Qt backend needs a QApplication\n", stderr);
        std::abort();
    }
    RegisterPictures();
    QApplication::setApplicationName(QStringLiteral(KELDAR_PRODUCT_NAME));
    QApplication::setApplicationVersion(QStringLiteral(KELDAR_VERSION));
    QApplication::setOrganizationName(QString());
    QGuiApplication::setDesktopFileName(QStringLiteral("keldar-cliente"));
    QApplication::setWindowIcon(ProgramIcon());
    // The program ends through its main window's procedure, never because the last
    // window was hidden.
    QApplication::setQuitOnLastWindowClosed(false);
}

QtBackend::~QtBackend() {
    m_drag.reset();
    if (m_cursorCount < 0) QApplication::restoreOverrideCursor();
    for (const QPointer<QObject>& window : m_windows) delete window.data();
}

void QtBackend::SetScreenshotPath(const std::string& png) { m_screenshotPath = png; }

// ---- handles -----------------------------------------------------------------------

WindowHandle* QtBackend::GuiHandle(HWND window) const {
    if (window == nullptr || !OnGuiThread()) return nullptr;
    return AsHandle(window);
}

DialogWindow* QtBackend::DialogOf(HWND window) const {
    WindowHandle* handle = GuiHandle(window);
    if (handle == nullptr || handle->Kind() != HandleKind::Dialog) return nullptr;
    return handle->Dialog();
}

TreeControl* QtBackend::TreeOf(HWND window) const {
    WindowHandle* handle = GuiHandle(window);
    return handle != nullptr ? qobject_cast<TreeControl*>(handle->Widget()) : nullptr;
}

QWidget* QtBackend::WidgetOf(HWND window) const {
    WindowHandle* handle = GuiHandle(window);
    return handle != nullptr ? handle->Widget() : nullptr;
}

HWND QtBackend::MainWindow() const { return m_main; }

ImageList* QtBackend::FindImageList(HIMAGELIST list) const {
    auto it = std::find_if(m_imageLists.begin(), m_imageLists.end(), [list](const auto& l) { return l.get() == list; });
    return it != m_imageLists.end() ? it->get() : nullptr;
}

Bitmap* QtBackend::FindBitmap(HBITMAP bitmap) const {
    auto it = std::find_if(m_bitmaps.begin(), m_bitmaps.end(), [bitmap](const auto& b) { return b.get() == bitmap; });
    return it != m_bitmaps.end() ? it->get() : nullptr;
}

// ---- dialogs -----------------------------------------------------------------------

DialogWindow* QtBackend::CreateDialog(int templateId, HWND owner, DLGPROC proc, LPARAM init) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(templateId);
    if (dialogTemplate == nullptr || proc == nullptr) return nullptr;
    QWidget* ownerWidget = nullptr;
    if (owner != nullptr) {
        QWidget* widget = WidgetOf(owner);
        if (widget == nullptr) return nullptr;
        ownerWidget = widget->window();
    }

    WindowHandle* self = m_handles->Create(HandleKind::Dialog);
    auto* dialog = new DialogWindow(*dialogTemplate, proc, self, ownerWidget);
    self->Attach(dialog, dialog);
    BuildControls(*dialog, *m_handles);
    m_windows.emplace_back(dialog);
    const bool isMain = m_main == nullptr && owner == nullptr;
    if (isMain) m_main = self;
    if (ownerWidget != nullptr) dialog->setWindowModality(Qt::WindowModal);

    // The window appears only once WM_INITDIALOG has been handled.
    WindowHandle* firstTabStop = dialog->FirstTabStop();
    const INT_PTR setFocus = dialog->Send(WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), init);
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
    auto created = std::make_shared<QPointer<DialogWindow>>();
    const Opener open = [this, templateId, owner, proc, init, fromWorker, created](const Finish& finish) {
        DialogWindow* dialog = CreateDialog(templateId, owner, proc, init);
        *created = dialog;
        if (dialog == nullptr) {
            finish(-1);
            return;
        }
        if (dialog->HasEnded()) {
            finish(dialog->Result());
            if (fromWorker) dialog->deleteLater();
            return;
        }
        QObject::connect(dialog, &DialogWindow::ended, dialog, [dialog, finish, fromWorker] {
            finish(dialog->Result());
            if (fromWorker) dialog->deleteLater();
        });
    };
    const INT_PTR result = OpenAndWait(m_context.get(), open, -1);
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
    const QString message = FromCp1252(text);
    const QString title = FromCp1252(caption);
    const Opener open = [this, owner, message, title, type](const Finish& finish) {
        QWidget* ownerWidget = owner != nullptr ? WidgetOf(owner) : nullptr;
        QMessageBox* box = MakeMessageBox(message, title, type, ownerWidget != nullptr ? ownerWidget->window() : nullptr);
        box->setObjectName(QStringLiteral("message-box"));
        QObject::connect(box, &QMessageBox::finished, box, [box, finish] {
            finish(MessageBoxAnswer(*box));
            box->deleteLater();
        });
        box->show();
        box->activateWindow();
    };
    return static_cast<int>(OpenAndWait(m_context.get(), open, 0));
}

int QtBackend::ShowCertificateViewer(const std::uint8_t* der, std::size_t length) {
    if (!IsDerCertificate(der, length)) return 1;
    const Opener open = [length](const Finish& finish) {
        auto* viewer = new CertificateViewerWindow(length);
        QObject::connect(viewer, &CertificateViewerWindow::closed, viewer, [viewer, finish] {
            finish(0);
            viewer->deleteLater();
        });
        viewer->show();
        viewer->activateWindow();
    };
    return static_cast<int>(OpenAndWait(m_context.get(), open, 1));
}

BOOL QtBackend::GetOpenFileNameA(OPENFILENAMEA* record) {
    if (record == nullptr) return FALSE;
    const HWND owner = record->hwndOwner;
    const Opener open = [this, record, owner](const Finish& finish) {
        QWidget* ownerWidget = owner != nullptr ? WidgetOf(owner) : nullptr;
        OpenFileDialog(*record, ownerWidget != nullptr ? ownerWidget->window() : nullptr, finish);
    };
    return static_cast<BOOL>(OpenAndWait(m_context.get(), open, FALSE));
}

// ---- windows and controls ----------------------------------------------------------

HWND QtBackend::GetDlgItem(HWND window, int id) {
    DialogWindow* dialog = DialogOf(window);
    return dialog != nullptr ? dialog->FindControl(id) : nullptr;
}

int QtBackend::GetDlgCtrlID(HWND control) {
    WindowHandle* handle = GuiHandle(control);
    return handle != nullptr && handle->Kind() != HandleKind::Dialog ? handle->Id() : 0;
}

BOOL QtBackend::SetWindowTextA(HWND window, const char* text) {
    WindowHandle* handle = GuiHandle(window);
    QWidget* widget = handle != nullptr ? handle->Widget() : nullptr;
    if (widget == nullptr) return FALSE;
    const QString value = FromCp1252(text);
    if (handle->Kind() == HandleKind::Dialog) {
        widget->setWindowTitle(value);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        edit->setText(value);
        edit->setCursorPosition(0);  // a long text shows from its start
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(value);
        FitTextToWidth(button);
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        group->setTitle(value);
    } else if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->pixmap().isNull()) {
        label->setText(value);
        FitTextToWidth(label);
    } else {
        widget->setWindowTitle(value);
    }
    return TRUE;
}

int QtBackend::GetWindowTextA(HWND window, char* out, int max) {
    if (out != nullptr && max > 0) out[0] = '\0';
    WindowHandle* handle = GuiHandle(window);
    QWidget* widget = handle != nullptr ? handle->Widget() : nullptr;
    if (widget == nullptr) return 0;
    QString value;
    if (handle->Kind() == HandleKind::Dialog) {
        value = widget->windowTitle();
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        value = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        value = button->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        value = group->title();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        value = label->text();
    } else {
        value = widget->windowTitle();
    }
    return CopyText(ToCp1252(value), out, max);
}

BOOL QtBackend::EnableWindow(HWND window, BOOL enable) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return FALSE;
    const bool wasDisabled = !widget->isEnabled();
    widget->setEnabled(enable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL QtBackend::IsWindowEnabled(HWND window) {
    const QWidget* widget = WidgetOf(window);
    return widget != nullptr && widget->isEnabled() ? TRUE : FALSE;
}

HWND QtBackend::SetFocus(HWND window) {
    HWND previous = nullptr;
    if (QWidget* focused = QApplication::focusWidget()) {
        for (const QPointer<QObject>& object : m_windows) {
            auto* dialog = qobject_cast<DialogWindow*>(object.data());
            if (dialog == nullptr) continue;
            if (WindowHandle* handle = dialog->HandleOf(focused)) previous = handle;
        }
    }
    QWidget* widget = WidgetOf(window);
    if (widget != nullptr) widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

BOOL QtBackend::UpdateWindow(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return FALSE;
    if (widget->isVisible()) widget->repaint();
    return TRUE;
}

LRESULT QtBackend::SendToControl(WindowHandle& control, UINT message, WPARAM wParam) {
    QWidget* widget = control.Widget();
    if (widget == nullptr) return 0;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    switch (message) {
        case EM_LIMITTEXT:
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                const int limit = wParam == 0 ? kMaxEditLimit : static_cast<int>(std::min<WPARAM>(wParam, kMaxEditLimit));
                edit->setMaxLength(limit);
            }
            return 0;
        case BM_GETCHECK:
            return button != nullptr && button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        case BM_SETCHECK:
            if (button != nullptr && button->isCheckable()) {
                // Only this button changes, as the platform's check message does; the
                // group's exclusivity is for clicks.
                QButtonGroup* group = button->group();
                const bool exclusive = group != nullptr && group->exclusive();
                if (exclusive) group->setExclusive(false);
                button->setChecked(wParam == BST_CHECKED);
                if (exclusive) group->setExclusive(true);
            }
            return 0;
        case BM_CLICK:
            if (button != nullptr) button->click();  // a disabled button ignores it
            return 0;
        default:
            return 0;
    }
}

LRESULT QtBackend::SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowHandle* handle = GuiHandle(window);
    if (handle == nullptr) return 0;
    if (handle->Kind() != HandleKind::Dialog) return SendToControl(*handle, message, wParam);
    DialogWindow* dialog = handle->Dialog();
    if (dialog == nullptr) return 0;
    if (message == WM_NCLBUTTONDOWN && wParam == HTCAPTION) {
        dialog->BeginMove();
        return 0;
    }
    return dialog->Send(message, wParam, lParam);
}

BOOL QtBackend::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr || AsHandle(window) == nullptr) return FALSE;
    const bool posted = QMetaObject::invokeMethod(
        m_context.get(), [this, window, message, wParam, lParam] { SendMessageA(window, message, wParam, lParam); },
        Qt::QueuedConnection);
    return posted ? TRUE : FALSE;
}

// ---- timers, mouse, cursor -----------------------------------------------------------

UINT_PTR QtBackend::SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
    DialogWindow* dialog = DialogOf(window);
    if (dialog == nullptr || dialog->HasEnded()) return 0;
    return dialog->SetTimer(id, milliseconds);
}

BOOL QtBackend::KillTimer(HWND window, UINT_PTR id) {
    DialogWindow* dialog = DialogOf(window);
    return dialog != nullptr && dialog->KillTimer(id) ? TRUE : FALSE;
}

const QTimer* QtBackend::FindTimer(HWND window, UINT_PTR id) const {
    DialogWindow* dialog = DialogOf(window);
    return dialog != nullptr ? dialog->FindTimer(id) : nullptr;
}

HWND QtBackend::SetCapture(HWND window) {
    QWidget* widget = WidgetOf(window);
    if (widget == nullptr) return nullptr;
    HWND previous = m_capture;
    widget->grabMouse();
    m_capture = window;
    return previous;
}

BOOL QtBackend::ReleaseCapture() {
    if (QWidget* widget = WidgetOf(m_capture); widget != nullptr && QWidget::mouseGrabber() == widget) {
        widget->releaseMouse();
    }
    m_capture = nullptr;
    return TRUE;
}

int QtBackend::ShowCursor(BOOL show) {
    const int before = m_cursorCount;
    m_cursorCount += show != FALSE ? 1 : -1;
    // The cursor is hidden while the count is below zero.
    if (before >= 0 && m_cursorCount < 0) QApplication::setOverrideCursor(Qt::BlankCursor);
    if (before < 0 && m_cursorCount >= 0) QApplication::restoreOverrideCursor();
    return m_cursorCount;
}

// ---- pictures and image lists --------------------------------------------------------

HBITMAP QtBackend::LoadBitmapA(HINSTANCE, int bitmapId) {
    QPixmap pixmap = LoadPicture(bitmapId);
    if (pixmap.isNull()) return nullptr;
    m_bitmaps.push_back(std::make_unique<Bitmap>(std::move(pixmap)));
    return m_bitmaps.back().get();
}

BOOL QtBackend::DeleteObject(HBITMAP bitmap) {
    auto it = std::find_if(m_bitmaps.begin(), m_bitmaps.end(), [bitmap](const auto& b) { return b.get() == bitmap; });
    if (it == m_bitmaps.end()) return FALSE;
    m_bitmaps.erase(it);
    return TRUE;
}

HIMAGELIST QtBackend::ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    m_imageLists.push_back(std::make_unique<ImageList>(cx, cy));
    return m_imageLists.back().get();
}

void QtBackend::RefreshTreesUsing(const ImageList* list, bool detach) {
    for (const QPointer<QObject>& object : m_windows) {
        auto* dialog = qobject_cast<DialogWindow*>(object.data());
        if (dialog == nullptr) continue;
        for (WindowHandle* control : dialog->Controls()) {
            auto* tree = qobject_cast<TreeControl*>(control->Widget());
            if (tree == nullptr || tree->Images() != list) continue;
            if (detach) {
                tree->SetImageList(nullptr);
            } else {
                tree->RefreshIcons();
            }
        }
    }
}

int QtBackend::ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    ImageList* images = FindImageList(list);
    const Bitmap* bitmap = FindBitmap(image);
    if (images == nullptr || bitmap == nullptr) return -1;
    const int first = images->AddStrip(bitmap->Pixmap());
    if (first >= 0) RefreshTreesUsing(images, false);
    return first;
}

int QtBackend::ImageList_GetImageCount(HIMAGELIST list) {
    const ImageList* images = FindImageList(list);
    return images != nullptr ? images->Count() : 0;
}

BOOL QtBackend::ImageList_Destroy(HIMAGELIST list) {
    auto it = std::find_if(m_imageLists.begin(), m_imageLists.end(), [list](const auto& l) { return l.get() == list; });
    if (it == m_imageLists.end()) return FALSE;
    RefreshTreesUsing(it->get(), true);
    m_imageLists.erase(it);
    return TRUE;
}

BOOL QtBackend::ImageList_BeginDrag(HIMAGELIST list, int image, int hotX, int hotY) {
    const ImageList* images = FindImageList(list);
    const QPixmap pixmap = images != nullptr ? images->Image(image) : QPixmap();
    if (pixmap.isNull()) return FALSE;
    m_drag = std::make_unique<DragImage>(pixmap, QPoint(hotX, hotY));
    return TRUE;
}

BOOL QtBackend::ImageList_DragEnter(HWND lockWindow, int x, int y) {
    if (m_drag == nullptr) return FALSE;
    m_drag->Enter(WidgetOf(lockWindow), QPoint(x, y));
    return TRUE;
}

BOOL QtBackend::ImageList_DragMove(int x, int y) {
    if (m_drag == nullptr) return FALSE;
    m_drag->Move(QPoint(x, y));
    return TRUE;
}

BOOL QtBackend::ImageList_DragShowNolock(BOOL show) {
    if (m_drag == nullptr) return FALSE;
    m_drag->Show(show != FALSE);
    return TRUE;
}

BOOL QtBackend::ImageList_DragLeave(HWND) {
    if (m_drag == nullptr) return FALSE;
    m_drag->Leave();
    return TRUE;
}

void QtBackend::ImageList_EndDrag() { m_drag.reset(); }

bool QtBackend::DragImageVisible() const { return m_drag != nullptr && m_drag->IsVisible(); }

// ---- tree --------------------------------------------------------------------------

HIMAGELIST QtBackend::TreeView_SetImageList(HWND window, HIMAGELIST list, UINT which) {
    TreeControl* tree = TreeOf(window);
    if (tree == nullptr || which != TVSIL_NORMAL) return nullptr;
    ImageList* images = FindImageList(list);
    if (list != nullptr && images == nullptr) return nullptr;
    return tree->SetImageList(images);
}

BOOL QtBackend::TreeView_DeleteAllItems(HWND window) {
    TreeControl* tree = TreeOf(window);
    if (tree == nullptr) return FALSE;
    tree->DeleteAll();
    return TRUE;
}

HTREEITEM QtBackend::TreeView_InsertItem(HWND window, const TVINSERTSTRUCTA* insert) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && insert != nullptr ? tree->Insert(*insert) : nullptr;
}

HTREEITEM QtBackend::TreeView_GetNextItem(HWND window, HTREEITEM item, UINT flag) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr ? tree->Next(item, flag) : nullptr;
}

BOOL QtBackend::TreeView_GetItem(HWND window, TVITEMA* item) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && item != nullptr && tree->Get(*item) ? TRUE : FALSE;
}

BOOL QtBackend::TreeView_SetItem(HWND window, const TVITEMA* item) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && item != nullptr && tree->Set(*item) ? TRUE : FALSE;
}

BOOL QtBackend::TreeView_Select(HWND window, HTREEITEM item, UINT flag) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && tree->Select(item, flag) ? TRUE : FALSE;
}

BOOL QtBackend::TreeView_EnsureVisible(HWND window, HTREEITEM item) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr && tree->EnsureVisible(item) ? TRUE : FALSE;
}

HWND QtBackend::TreeView_GetEditControl(HWND window) {
    TreeControl* tree = TreeOf(window);
    return tree != nullptr ? tree->EditBox() : nullptr;
}

HIMAGELIST QtBackend::TreeView_CreateDragImage(HWND window, HTREEITEM item) {
    TreeControl* tree = TreeOf(window);
    const QPixmap pixmap = tree != nullptr ? tree->DragPixmap(item) : QPixmap();
    if (pixmap.isNull()) return nullptr;
    auto list = std::make_unique<ImageList>(pixmap.width(), pixmap.height());
    list->AddImage(pixmap);
    m_imageLists.push_back(std::move(list));
    return m_imageLists.back().get();
}

HTREEITEM QtBackend::TreeView_HitTest(HWND window, TVHITTESTINFO* info) {
    TreeControl* tree = TreeOf(window);
    if (tree == nullptr || info == nullptr) return nullptr;
    return tree->HitTest(*info);
}

// ---- kernel services ---------------------------------------------------------------

void QtBackend::Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

BOOL QtBackend::CreateThread(THREADPROC proc, void* parameter) {
    if (proc == nullptr) return FALSE;
    try {
        std::thread(proc, parameter).detach();
        return TRUE;
    } catch (const std::system_error&) {
        return FALSE;
    }
}

DWORD QtBackend::GetModuleFileNameA(HINSTANCE, char* out, DWORD size) {
    if (out == nullptr || size == 0) return 0;
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<DWORD>(CopyText(executable.string(), out, static_cast<int>(std::min<DWORD>(size, INT32_MAX))));
}

void QtBackend::ExitProcess(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

// ---- screenshot ----------------------------------------------------------------------

void QtBackend::ArmScreenshot(DialogWindow* dialog) {
    const QPointer<DialogWindow> target(dialog);
    QObject::connect(
        dialog, &DialogWindow::firstPainted, m_context.get(),
        [this, target] {
            if (target != nullptr) TakeScreenshot(target.data());
        },
        Qt::QueuedConnection);
}

void QtBackend::TakeScreenshot(DialogWindow* dialog) {
    const QPixmap picture = dialog->grab();
    const bool saved = picture.save(QString::fromStdString(m_screenshotPath), "PNG");
    if (!saved) std::fprintf(stderr, "keldar: could not write the picture to %s\n", m_screenshotPath.c_str());
    ExitProcess(saved ? 0 : 1);
}
