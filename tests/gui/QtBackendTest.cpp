// SPDX-License-Identifier: Apache-2.0
// The Qt backend under the offscreen platform: windows built from the real templates,
// keys and clicks reaching small dialog procedures written here, owner-less boxes and
// nested loops, timers, posted messages, a worker's box, the tree's notifications, rename
// and drag, the file dialog, the viewer, the pictures and the screenshot.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DialogTemplate.h"
#include "platform/Platform.h"
#include "platform/qt/Cp1252.h"
#include "platform/qt/FileOpenDialog.h"
#include "platform/qt/QtBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "tests/gui/GuiSupport.h"
#include "tests/support/TestPki.h"
#include "x509/Windows1252.h"

namespace {

using namespace guitest;

// ---- what the test procedures hear ---------------------------------------------------

struct Received {
    // One record per message that reaches RecordingProc. The fields after lParam are filled only
    // for the messages their comments name, and keep their defaults otherwise.
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    int code = 0;                     // WM_NOTIFY: the notification
    HWND from = nullptr;              // WM_NOTIFY: the sender
    HTREEITEM item = nullptr;         // tree notifications: the item concerned
    POINT point{};                    // TVN_BEGINDRAGA: where the drag began
    std::optional<std::string> text;  // TVN_ENDLABELEDITA: the text handed over
    std::string editText;             // rename notifications: the rename box's text then
    bool editBox = false;             // rename notifications: the tree had a rename box
    HTREEITEM caret = nullptr;        // tree notifications: the selection then
    bool visible = false;             // WM_INITDIALOG: the window was already shown
    // The thread that called the procedure, so tests can check that queued work arrives on the GUI
    // thread.
    std::thread::id thread;
};

// Shared with RecordingProc through g_procedures. received keeps the messages in arrival order,
// and tests clear it to look only at what follows.
struct Procedures {
    std::vector<Received> received;
    // Runs after a message is recorded; its answer is the procedure's (FALSE without it).
    std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> onMessage;
};

// RecordingProc is a plain function pointer, so it reaches the fixture only through these globals.
// SetUp sets them and TearDown nulls them.
Procedures* g_procedures = nullptr;
QtBackend* g_backend = nullptr;

// The NMHDR prefix is read for every notification. The larger structures are read only for the
// codes that carry them, and the caret is taken at the moment of the notification, so tests can
// tell whether the selection moved before it.
void RecordNotification(Received& r, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    r.code = header->code;
    r.from = header->hwndFrom;
    r.caret = TreeView_GetNextItem(header->hwndFrom, nullptr, TVGN_CARET);
    switch (header->code) {
        case TVN_SINGLEEXPAND:
        // Both codes arrive with NMTREEVIEWA, whose itemNew and ptDrag are recorded.
        case TVN_BEGINDRAGA: {
            const auto* info = reinterpret_cast<const NMTREEVIEWA*>(lParam);
            r.item = info->itemNew.hItem;
            r.point = info->ptDrag;
            break;
        }
        case TVN_BEGINLABELEDITA:
        case TVN_ENDLABELEDITA: {
            // Label edits arrive with NMTVDISPINFOA. A null pszText, which is a cancelled end,
            // leaves text empty, so it differs from an empty string handed over.
            const auto* info = reinterpret_cast<const NMTVDISPINFOA*>(lParam);
            r.item = info->item.hItem;
            if (info->item.pszText != nullptr) r.text = info->item.pszText;
            // The edit box is queried while the notification is being handled, which is what shows
            // its text is still readable at the end of a rename.
            HWND edit = TreeView_GetEditControl(header->hwndFrom);
            r.editBox = edit != nullptr;
            // The buffer starts zeroed, so editText is empty when nothing is copied into it.
            char buffer[256] = {};
            GetWindowTextA(edit, buffer, sizeof buffer);
            r.editText = buffer;
            break;
        }
        default:
            break;
    }
}

// Answers FALSE and records nothing when no fixture is active. Otherwise it records first and then
// lets onMessage decide the answer, so a handler that opens nested loops still sees its own
// message in received.
INT_PTR RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_procedures == nullptr) return FALSE;
    Received r;
    r.window = window;
    r.message = message;
    r.wParam = wParam;
    r.lParam = lParam;
    r.thread = std::this_thread::get_id();
    if (message == WM_NOTIFY) RecordNotification(r, lParam);
    // Used by the template test to prove that WM_INITDIALOG comes before the window is shown.
    if (message == WM_INITDIALOG) r.visible = g_backend->WidgetOf(window)->isVisible();
    g_procedures->received.push_back(r);
    return g_procedures->onMessage ? g_procedures->onMessage(window, message, wParam, lParam) : FALSE;
}

// Each wParam packs the control id in its low word and the notification code in its high word, as
// MAKEWPARAM builds it in the expectations.
std::vector<WPARAM> Commands() {
    std::vector<WPARAM> commands;
    for (const Received& r : g_procedures->received) {
        if (r.message == WM_COMMAND) commands.push_back(r.wParam);
    }
    return commands;
}

// Searches from the newest record back. For WM_NOTIFY the notification code must match too; for
// other messages code is ignored. The pointer refers into received, so it holds only until the
// vector next changes.
const Received* Last(UINT message, int code = 0) {
    for (auto it = g_procedures->received.rbegin(); it != g_procedures->received.rend(); ++it) {
        if (it->message == message && (message != WM_NOTIFY || it->code == code)) return &*it;
    }
    return nullptr;
}

int Count(UINT message, int code = 0) {
    int n = 0;
    // Adds one for each match: the bool converts to 0 or 1.
    for (const Received& r : g_procedures->received)
        n += r.message == message && (message != WM_NOTIFY || r.code == code);
    return n;
}

// ---- the fixture -------------------------------------------------------------------

class QtBackendTest : public ::testing::Test {
protected:
    // The globals must point at this test's backend and records before any dialog opens, since
    // RecordingProc reads them from WM_INITDIALOG onwards.
    void SetUp() override {
        m_backend = std::make_unique<QtBackend>(ClientResources());
        g_backend = m_backend.get();
        SetBackend(g_backend);
        g_procedures = &m_procedures;
    }

    // Once the globals are null, messages sent while the remaining windows close are dropped by
    // RecordingProc's check. Flushing deferred deletions keeps widgets from surviving into the
    // next test.
    void TearDown() override {
        m_backend.reset();
        g_backend = nullptr;
        g_procedures = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible()) widget->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // OpenDialogForTest returns while the dialog stays open. The wait for exposure makes later
    // clicks and key presses land on a mapped window. init reaches the procedure as the lParam of
    // WM_INITDIALOG.
    HWND Open(int templateId = IDD_MAIN, LPARAM init = 0) {
        HWND dialog = m_backend->OpenDialogForTest(templateId, RecordingProc, init);
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(Window(dialog)));
        }
        return dialog;
    }
    // Gives nullptr for a handle whose dialog has ended, which the stale-handle checks rely on.
    QWidget* Window(HWND dialog) const { return m_backend->WidgetOf(dialog); }
    bool Visible(HWND dialog) const { return Window(dialog) != nullptr && Window(dialog)->isVisible(); }
    // Goes through GetDlgItem, so ids are resolved the way the client resolves them.
    QWidget* Control(HWND dialog, int id) const { return m_backend->WidgetOf(GetDlgItem(dialog, id)); }
    QTreeWidget* Tree(HWND dialog) const { return qobject_cast<QTreeWidget*>(Control(dialog, IDC_TREE)); }

    std::unique_ptr<QtBackend> m_backend;
    Procedures m_procedures;
};

// The default images 0 and 1 are the certificate pair of MakeTreeImages. Returns nullptr when the
// backend refuses, for example under a stale parent.
HTREEITEM Insert(HWND tree, HTREEITEM parent, const char* text, int image = 0, int selectedImage = 1,
                 HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTA insert;
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = const_cast<char*>(text);
    insert.item.iImage = image;
    insert.item.iSelectedImage = selectedImage;
    return TreeView_InsertItem(tree, &insert);
}

std::string ItemText(HWND tree, HTREEITEM item) {
    char buffer[300] = {};
    TVITEMA query;
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = buffer;
    query.cchTextMax = sizeof buffer;
    if (TreeView_GetItem(tree, &query) == FALSE) return "<none>";
    return buffer;
}

// The image list the main window's tree uses: certificates (0, 1), public key (2),
// private key (3).
HIMAGELIST MakeTreeImages() {
    // Three bitmaps give four 32x32 images, because the tree strip holds two of them side by side.
    HIMAGELIST list = ImageList_Create(32, 32, ILC_COLOR16, 4, 10);
    for (int id : {IDB_TREE_IMAGES, IDB_PUBLIC_KEY, IDB_PRIVATE_KEY}) {
        HBITMAP bitmap = LoadBitmapA(nullptr, id);
        ImageList_Add(list, bitmap, nullptr);
        DeleteObject(bitmap);
    }
    return list;
}

// Both sides are put in one format, so the pixel comparison does not depend on how each image was
// stored.
QImage Normalised(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// ---- text conversion ---------------------------------------------------------------

TEST(Cp1252Test, EveryByteGoesThroughTheClientsTableAndBack) {
    // Byte 0 is skipped because it ends a C string. Every other byte must give the client's own
    // table entry and convert back to the same single byte.
    for (int value = 1; value <= 0xFF; ++value) {
        SCOPED_TRACE(value);
        const std::string byte(1, static_cast<char>(value));
        const QString text = qtui::FromCp1252(byte.c_str());
        EXPECT_EQ(text,
                  QString(QChar(static_cast<char16_t>(Windows1252ToCodePoint(static_cast<std::uint8_t>(value))))));
        EXPECT_EQ(qtui::ToCp1252(text), byte);
    }
    // Characters without a Windows-1252 byte, the ones outside the basic plane included.
    EXPECT_EQ(qtui::ToCp1252(QStringLiteral("\u65e5\u672c \U0001F511 \u00ff \ufffd")), "?? ? \377 ?");
    // A null pointer and an empty string both give an empty QString.
    EXPECT_EQ(qtui::FromCp1252(nullptr), QString());
    EXPECT_EQ(qtui::FromCp1252(""), QString());
}

// ---- windows from templates ----------------------------------------------------------

class TemplateWindowTest : public QtBackendTest, public ::testing::WithParamInterface<int> {};

TEST_P(TemplateWindowTest, BuildsFromTheTemplate) {
    // The template must exist for every parameter, since the pointer is dereferenced unchecked.
    const DialogTemplate& t = *FindDialogTemplate(GetParam());
    // 42 is an arbitrary init value; the test checks that it arrives as WM_INITDIALOG's lParam.
    HWND dialog = Open(t.id, 42);
    QWidget* window = Window(dialog);
    ASSERT_NE(window, nullptr);

    // WM_INITDIALOG came first, with the value given, before the window was shown.
    ASSERT_FALSE(m_procedures.received.empty());
    // Checks that WM_INITDIALOG was the first message the procedure received.
    EXPECT_EQ(m_procedures.received.front().message, static_cast<UINT>(WM_INITDIALOG));
    EXPECT_EQ(m_procedures.received.front().lParam, 42);
    EXPECT_FALSE(m_procedures.received.front().visible);
    EXPECT_TRUE(window->isVisible());

    // The size comes from the template's DLU size. A minimum equal to the maximum means the window
    // cannot be resized.
    EXPECT_EQ(window->size(), QSize(PixelsX(t.cx), PixelsY(t.cy)));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->windowTitle(), QString::fromLatin1(t.caption));
    EXPECT_EQ(window->font().pointSize(), 8);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // One direct child per template control and none besides, so indexes in "control-at-N" line up
    // with the template.
    EXPECT_EQ(window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
              static_cast<qsizetype>(t.controls.size()));
    std::vector<QWidget*> expectedTabOrder;
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& c = t.controls[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " id " << c.id);
        // Controls without an id (a negative id) are found by object name from their template
        // position. For example, control 5 is "control-at-5".
        QWidget* widget =
            c.id >= 0 ? Control(dialog, c.id) : window->findChild<QWidget*>(QStringLiteral("control-at-%1").arg(i));
        ASSERT_NE(widget, nullptr);
        if (c.id >= 0) {
            EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dialog, c.id)), c.id);
        }
        // Pixel geometry is compared with the independent DLU conversion from GuiSupport.
        EXPECT_EQ(widget->geometry(), ExpectedRect(c));
        EXPECT_EQ(widget->isEnabled(), c.enabled);
        // A template text of nullptr is compared as an empty string, which is what TextOf gives
        // for widgets it does not read.
        EXPECT_EQ(TextOf(widget), QString::fromLatin1(c.text != nullptr ? c.text : ""));
        switch (c.kind) {
            case ControlKind::PushButton: {
                auto* button = qobject_cast<QPushButton*>(widget);
                ASSERT_NE(button, nullptr);
                EXPECT_EQ(button->isFlat(), (c.style & CS_FLAT) != 0);
                EXPECT_EQ(button->isDefault(), (c.style & CS_DEFAULT) != 0);
                break;
            }
            case ControlKind::CheckBox:
                EXPECT_NE(qobject_cast<QCheckBox*>(widget), nullptr);
                break;
            case ControlKind::RadioButton:
                EXPECT_NE(qobject_cast<QRadioButton*>(widget), nullptr);
                break;
            case ControlKind::Edit: {
                auto* edit = qobject_cast<QLineEdit*>(widget);
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(edit->echoMode() == QLineEdit::Password, (c.style & CS_PASSWORD) != 0);
                EXPECT_EQ(edit->isReadOnly(), (c.style & CS_READONLY) != 0);
                // An edit has a frame exactly when the template gives it a border or a static
                // edge.
                EXPECT_EQ(edit->hasFrame(), (c.style & (CS_BORDER | CS_STATICEDGE)) != 0);
                break;
            }
            case ControlKind::Static:
            case ControlKind::Picture:
                EXPECT_NE(qobject_cast<QLabel*>(widget), nullptr);
                break;
            case ControlKind::GroupBox:
                EXPECT_NE(qobject_cast<QGroupBox*>(widget), nullptr);
                break;
            case ControlKind::TreeView: {
                auto* tree = qobject_cast<QTreeWidget*>(widget);
                ASSERT_NE(tree, nullptr);
                EXPECT_TRUE(tree->isHeaderHidden());
                EXPECT_EQ(tree->iconSize(), QSize(32, 32));
                break;
            }
        }
        // One-line texts are not clipped, whatever font stands in for the template's.
        const bool oneLine = c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton ||
                             (c.kind == ControlKind::Static && !qobject_cast<QLabel*>(widget)->wordWrap());
        // A single-line text must fit at its natural width, even when the font in use differs from
        // the template's. Word-wrapped statics are exempt, since they may wrap.
        if (oneLine) {
            EXPECT_LE(widget->sizeHint().width(), widget->width());
        }
        // Tab focus is on exactly when the template sets CS_TABSTOP. Those widgets are collected
        // in template order for the check below.
        EXPECT_EQ((widget->focusPolicy() & Qt::TabFocus) != 0, (c.style & CS_TABSTOP) != 0);
        if ((c.style & CS_TABSTOP) != 0) expectedTabOrder.push_back(widget);
    }

    // Tab goes through the tab stops in template order.
    if (expectedTabOrder.empty()) return;
    // With no tab stops there is no chain to walk. Otherwise the walk goes once round the focus
    // chain from the first tab stop, keeping only the window's direct children that take Tab, so
    // inner widgets such as a tree's viewport are skipped.
    std::vector<QWidget*> tabOrder{expectedTabOrder.front()};
    for (QWidget* w = expectedTabOrder.front()->nextInFocusChain(); w != expectedTabOrder.front();
         w = w->nextInFocusChain()) {
        if (w->parentWidget() == window && (w->focusPolicy() & Qt::TabFocus) != 0) tabOrder.push_back(w);
    }
    EXPECT_EQ(tabOrder, expectedTabOrder);
}

// The four dialog templates of the client.
INSTANTIATE_TEST_SUITE_P(Templates, TemplateWindowTest, ::testing::Values(IDD_MAIN, IDD_LOGIN, IDD_LABEL, IDD_PKCS12));

TEST_F(QtBackendTest, GroupBoxesLieUnderTheControlsOverThem) {
    HWND dialog = Open(IDD_MAIN);
    QWidget* window = Window(dialog);
    // Direct children come back in stacking order, lowest first, so a smaller index means the
    // widget lies further down.
    const QList<QWidget*> stacking = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    const auto place = [&](const QWidget* w) { return stacking.indexOf(const_cast<QWidget*>(w)); };
    // The frame of the button column comes after the first buttons in the template.
    QWidget* frame = window->findChild<QWidget*>(QStringLiteral("control-at-5"));
    ASSERT_NE(frame, nullptr);
    for (int id : {IDC_VIEW, IDC_IMPORT_CER, IDC_FORMAT, IDC_CONFIGURE}) {
        EXPECT_LT(place(frame), place(Control(dialog, id))) << id;
    }
    // A click in the frame, on a button, reaches the button.
    ClickThroughWindow(Control(dialog, IDC_VIEW));
    EXPECT_EQ(Commands(), std::vector<WPARAM>{MAKEWPARAM(IDC_VIEW, BN_CLICKED)});
}

TEST_F(QtBackendTest, BannerShowsTheBitmapCentredOnItsOwnColour) {
    HWND dialog = Open(IDD_MAIN);
    auto* banner = Window(dialog)->findChild<QLabel*>(QStringLiteral("control-at-6"));
    ASSERT_NE(banner, nullptr);
    // The banner keeps the bitmap's 393x60 size and is centred in its label.
    EXPECT_EQ(banner->pixmap().size(), QSize(393, 60));
    EXPECT_TRUE(banner->alignment().testFlag(Qt::AlignHCenter));
    EXPECT_EQ(banner->frameShadow(), QFrame::Sunken);
    // The space beside the picture takes the picture's corner colour.
    const QImage shown = banner->grab().toImage();
    EXPECT_EQ(shown.pixelColor(10, shown.height() / 2), banner->pixmap().toImage().pixelColor(0, 0));
}

// ---- keys --------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    int focus;                 // the control given the focus first
    std::vector<int> enable;   // controls enabled first
    std::vector<int> disable;  // controls disabled first
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<WPARAM> commands;  // what the procedure receives
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyTest : public QtBackendTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, ReachesTheProcedure) {
    const KeyCase& c = GetParam();
    HWND dialog = Open(IDD_MAIN);
    // Enabling and disabling happen before the focus is set, so a disabled control is never the
    // focus target.
    for (int id : c.enable) EnableWindow(GetDlgItem(dialog, id), TRUE);
    for (int id : c.disable) EnableWindow(GetDlgItem(dialog, id), FALSE);
    SetFocus(GetDlgItem(dialog, c.focus));
    // Key events go to the active window's focus widget, so the window must be active before the
    // key is sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window(dialog)));
    ASSERT_EQ(QApplication::focusWidget(), Control(dialog, c.focus));
    // Drops the messages from opening and focusing, so only the key's commands are compared.
    m_procedures.received.clear();

    // Sent to the window, not the widget, so the dialog's default-button and mnemonic handling
    // take part.
    QTest::keyClick(Window(dialog)->windowHandle(), c.key, c.modifiers);
    if (c.commands.empty()) {
        // With no command expected there is nothing to wait for, so a fixed pause gives any late
        // click time to arrive.
        QTest::qWait(250);  // a mnemonic click would come after a short animation
    } else {
        ASSERT_TRUE(WaitFor([&] { return Commands().size() >= c.commands.size(); }));
    }
    ASSERT_EQ(Commands(), c.commands);
    // A button's command carries the button.
    if (!c.commands.empty() && LOWORD(c.commands.front()) != IDCANCEL) {
        // The Escape case's IDCANCEL is left out of this check; the other commands must carry
        // their button's handle in lParam.
        EXPECT_EQ(Last(WM_COMMAND)->lParam,
                  reinterpret_cast<LPARAM>(GetDlgItem(dialog, static_cast<int>(LOWORD(c.commands.front())))));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"EnterPressesTheDefaultButton",
                IDC_STATUS,
                {},
                {},
                Qt::Key_Return,
                Qt::NoModifier,
                {MAKEWPARAM(IDC_CONFIGURE, BN_CLICKED)}},
        KeyCase{"KeypadEnterToo",
                IDC_TOKEN_LABEL,
                {},
                {},
                Qt::Key_Enter,
                Qt::KeypadModifier,
                {MAKEWPARAM(IDC_CONFIGURE, BN_CLICKED)}},
        KeyCase{"EnterPressesTheFocusedButton",
                IDC_FORMAT,
                {},
                {},
                Qt::Key_Return,
                Qt::NoModifier,
                {MAKEWPARAM(IDC_FORMAT, BN_CLICKED)}},
        KeyCase{
            "EnterWithTheDefaultButtonDisabled", IDC_STATUS, {}, {IDC_CONFIGURE}, Qt::Key_Return, Qt::NoModifier, {}},
        KeyCase{"EscapeSendsCancel",
                IDC_FORMAT,
                {},
                {},
                Qt::Key_Escape,
                Qt::NoModifier,
                {MAKEWPARAM(IDCANCEL, BN_CLICKED)}},
        KeyCase{"AltPressesAnEnabledButton",
                IDC_STATUS,
                {},
                {},
                Qt::Key_F,
                Qt::AltModifier,
                {MAKEWPARAM(IDC_FORMAT, BN_CLICKED)}},
        KeyCase{"AltFindsALetterInsideTheText",
                IDC_STATUS,
                {IDC_IMPORT_PKCS12},
                {},
                Qt::Key_P,
                Qt::AltModifier,
                {MAKEWPARAM(IDC_IMPORT_PKCS12, BN_CLICKED)}},
        KeyCase{"AltIgnoresADisabledButton", IDC_STATUS, {}, {}, Qt::Key_I, Qt::AltModifier, {}}),
    CaseName<KeyCase>);

// ---- close box, clicks, buttons, texts --------------------------------------------------

TEST_F(QtBackendTest, CloseBoxSendsCloseAndCancelWhenCloseIsNotHandled) {
    // The same close is tried with WM_CLOSE unhandled and handled; each pass opens its own label
    // dialog.
    for (const bool handled : {false, true}) {
        SCOPED_TRACE(handled);
        m_procedures.received.clear();
        // TRUE only for WM_CLOSE, and only in the handled pass; everything else gets FALSE.
        m_procedures.onMessage = [handled](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR {
            return message == WM_CLOSE && handled ? TRUE : FALSE;
        };
        HWND dialog = Open(IDD_LABEL);
        m_procedures.received.clear();
        // Closing the Qt window reaches the procedure as WM_CLOSE. When the procedure answers
        // FALSE, the backend follows it with an IDCANCEL command.
        Window(dialog)->close();
        ASSERT_GE(m_procedures.received.size(), 1u);
        EXPECT_EQ(m_procedures.received.front().message, static_cast<UINT>(WM_CLOSE));
        EXPECT_EQ(Commands(), handled ? std::vector<WPARAM>{} : std::vector<WPARAM>{MAKEWPARAM(IDCANCEL, BN_CLICKED)});
        EXPECT_TRUE(Window(dialog)->isVisible());  // only EndDialog ends a dialog
        // The first EndDialog hides the window; a second one on the ended dialog fails.
        EXPECT_TRUE(EndDialog(dialog, 0));
        EXPECT_FALSE(Window(dialog)->isVisible());
        EXPECT_FALSE(EndDialog(dialog, 0));
    }
}

TEST_F(QtBackendTest, CheckBoxesAndRadioButtonsToggleBeforeTheCommand) {
    std::vector<std::pair<WPARAM, LRESULT>> checkedAtCommand;
    // Reads the button's check state from inside the command handler, to see whether it toggled
    // before the command was sent.
    m_procedures.onMessage = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_COMMAND) {
            checkedAtCommand.emplace_back(
                wParam, SendDlgItemMessageA(dialog, static_cast<int>(LOWORD(wParam)), BM_GETCHECK, 0, 0));
        }
        return FALSE;
    };
    HWND dialog = Open(IDD_LOGIN);
    // IDC_USER is checked first, so the later radio click can be shown to clear it.
    SendDlgItemMessageA(dialog, IDC_USER, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_USER, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_CHECKED));

    ClickThroughWindow(Control(dialog, IDC_CHANGE_PIN));
    // A disabled radio button takes no click, a message click included.
    ClickThroughWindow(Control(dialog, IDC_SO));
    // IDC_SO starts disabled, so neither the mouse click above nor this BM_CLICK produces a
    // command; the expected list holds only two.
    SendDlgItemMessageA(dialog, IDC_SO, BM_CLICK, 0, 0);
    EnableWindow(GetDlgItem(dialog, IDC_SO), TRUE);
    // Once enabled, BM_CLICK goes through the same path as a mouse click.
    SendDlgItemMessageA(dialog, IDC_SO, BM_CLICK, 0, 0);
    const std::vector<std::pair<WPARAM, LRESULT>> expected = {
        {MAKEWPARAM(IDC_CHANGE_PIN, BN_CLICKED), BST_CHECKED},
        {MAKEWPARAM(IDC_SO, BN_CLICKED), BST_CHECKED},
    };
    ASSERT_EQ(checkedAtCommand, expected);
    EXPECT_EQ(Last(WM_COMMAND)->lParam, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_SO)));
    // Radio buttons of one group: the clicked one alone is checked.
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_USER, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    // The check message changes its button only, and may leave a group with none checked.
    SendDlgItemMessageA(dialog, IDC_SO, BM_SETCHECK, BST_UNCHECKED, 0);
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_SO, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_USER, BM_GETCHECK, 0, 0), static_cast<LRESULT>(BST_UNCHECKED));
    // A second click on the check box clears it.
    ClickThroughWindow(Control(dialog, IDC_CHANGE_PIN));
    // The expected value is BST_UNCHECKED, read inside the handler of the second click.
    EXPECT_EQ(checkedAtCommand.back(), std::make_pair(MAKEWPARAM(IDC_CHANGE_PIN, BN_CLICKED), LRESULT{BST_UNCHECKED}));
}

TEST_F(QtBackendTest, EditTextsAreWindows1252AndCutToTheBuffer) {
    HWND dialog = Open(IDD_LOGIN);
    HWND pin = GetDlgItem(dialog, IDC_PIN);
    auto* edit = qobject_cast<QLineEdit*>(Control(dialog, IDC_PIN));
    ASSERT_NE(edit, nullptr);

    // A limit stops typing.
    SendMessageA(pin, EM_LIMITTEXT, 4, 0);
    // The limit of 4 set just above makes the six typed digits stop at "1234".
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("123456"));
    char buffer[32];
    // The count returned excludes the terminator.
    EXPECT_EQ(GetDlgItemTextA(dialog, IDC_PIN, buffer, sizeof buffer), 4u);
    EXPECT_STREQ(buffer, "1234");

    // The bytes are read as Windows-1252 into the QString, and read back out unchanged: 4 + 2 + 1
    // + 1 + 1 = 9 bytes.
    EXPECT_TRUE(SetDlgItemTextA(dialog, IDC_NEW_PIN, "Cora\347\343o \200"));
    EXPECT_EQ(qobject_cast<QLineEdit*>(Control(dialog, IDC_NEW_PIN))->text(),
              QStringLiteral("Cora\u00e7\u00e3o \u20ac"));
    EXPECT_EQ(GetDlgItemTextA(dialog, IDC_NEW_PIN, buffer, sizeof buffer), 9u);
    EXPECT_STREQ(buffer, "Cora\347\343o \200");
    // max-1 characters and a terminator.
    EXPECT_EQ(GetDlgItemTextA(dialog, IDC_NEW_PIN, buffer, 6), 5u);
    // With a buffer of 6, five bytes are copied plus the terminator, and 5 is returned.
    EXPECT_STREQ(buffer, "Cora\347");
    // On the dialog itself, GetWindowTextA reads the caption: 14 bytes.
    EXPECT_EQ(GetWindowTextA(dialog, buffer, sizeof buffer), 14);
    EXPECT_STREQ(buffer, "Corvane Keldar");
    // An unknown control id gives 0 and still writes an empty string.
    EXPECT_EQ(GetDlgItemTextA(dialog, 9999, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
}

// ---- mouse on the window, window move ---------------------------------------------------

TEST_F(QtBackendTest, PressesOnEmptySpotsReachTheProcedure) {
    // Presses on widgets that take no input (the banner, static text, a disabled button) pass
    // through to the dialog as WM_LBUTTONDOWN. Enabled input controls keep them.
    HWND dialog = Open(IDD_MAIN);
    QWidget* window = Window(dialog);
    struct Case {
        const char* what;
        QWidget* target;
        bool reachesWindow;
    };
    const Case cases[] = {
        {"banner", window->findChild<QWidget*>(QStringLiteral("control-at-6")), true},
        {"static text", window->findChild<QWidget*>(QStringLiteral("control-at-12")), true},
        {"disabled button", Control(dialog, IDC_DELETE), true},
        {"enabled button", Control(dialog, IDC_FORMAT), false},
        {"edit field", Control(dialog, IDC_STATUS), false},
        {"enabled tree", Control(dialog, IDC_TREE), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.target, nullptr);
        m_procedures.received.clear();
        const QPoint at(c.target->width() / 2, c.target->height() / 2);
        ClickThroughWindow(c.target, at);
        // Exactly one press for the pass-through spots, none for the others.
        ASSERT_EQ(Count(WM_LBUTTONDOWN), c.reachesWindow ? 1 : 0);
        if (c.reachesWindow) {
            // lParam packs the dialog's client coordinates, x low and y high. For example, a
            // target at (20, 30) pressed at (40, 10) gives MAKELPARAM(60, 40).
            const QPoint client = c.target->mapTo(window, at);
            EXPECT_EQ(Last(WM_LBUTTONDOWN)->lParam, MAKELPARAM(client.x(), client.y()));
        }
    }
}

TEST_F(QtBackendTest, DraggingAnEmptySpotMovesTheWindow) {
    // As the main window does: a press on an empty spot grabs the caption.
    m_procedures.onMessage = [](HWND window, UINT message, WPARAM, LPARAM) -> INT_PTR {
        // Releasing the capture and sending WM_NCLBUTTONDOWN with HTCAPTION turns the press into a
        // window move.
        if (message == WM_LBUTTONDOWN) {
            ReleaseCapture();
            SendMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        }
        return FALSE;
    };
    HWND dialog = Open(IDD_MAIN);
    QWidget* window = Window(dialog);
    QWindow* handle = window->windowHandle();
    const QPoint start = window->pos();
    const QPoint press = window->findChild<QWidget*>(QStringLiteral("control-at-6"))->geometry().center();

    // Positions are in the window, which moves: the mouse ends where the press began in it.
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, press);
    // The window follows the mouse by the same (40, 25).
    QTest::mouseMove(handle, press + QPoint(40, 25));
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));
    // Because the window moved with the mouse, the release lies at the original press point in
    // window coordinates.
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, press);
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));
    // The move swallows the mouse messages; once released the window stays put.
    EXPECT_EQ(Count(WM_MOUSEMOVE), 0);
    EXPECT_EQ(Count(WM_LBUTTONUP), 0);
    // A move after the release must not drag the window further.
    QTest::mouseMove(handle, press + QPoint(10, 10));
    EXPECT_EQ(window->pos(), start + QPoint(40, 25));
}

// ---- owner-less boxes and nested loops ----------------------------------------------------

TEST_F(QtBackendTest, OwnerlessBoxLeavesTheMainWindowUsable) {
    // The configure handler blocks in MessageBoxA. Format's command must still be handled while
    // that box is open, so "format" lands between the two configure entries.
    std::vector<std::string> log;
    m_procedures.onMessage = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message != WM_COMMAND) return FALSE;
        if (LOWORD(wParam) == IDC_CONFIGURE) {
            log.push_back("configure");
            const int answer = MessageBoxA(nullptr, "Primeira", "Erro", MB_OK | MB_ICONERROR);
            log.push_back("first answered " + std::to_string(answer));
        } else if (LOWORD(wParam) == IDC_FORMAT) {
            log.push_back("format");
        }
        return FALSE;
    };
    HWND dialog = Open(IDD_MAIN);
    Script script;
    script
        .When([] { return FindBox(QStringLiteral("Primeira")) != nullptr; },
              [&] {
                  QMessageBox* box = FindBox(QStringLiteral("Primeira"));
                  // An owner-less, non-modal box is what leaves the main window clickable.
                  EXPECT_EQ(box->parent(), nullptr);
                  EXPECT_EQ(box->windowModality(), Qt::NonModal);
                  // A second step waits until the Format command has been logged before answering
                  // the box.
                  ClickThroughWindow(Control(dialog, IDC_FORMAT));
              })
        .When([&] { return log.size() == 2; },
              [] { FindBox(QStringLiteral("Primeira"))->button(QMessageBox::Ok)->click(); });
    // This click enters the configure handler and its box's nested loop, where the script runs. It
    // returns only once the box is answered; the logged answer of 1 is IDOK.
    ClickThroughWindow(Control(dialog, IDC_CONFIGURE));
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(log, (std::vector<std::string>{"configure", "format", "first answered 1"}));
}

TEST_F(QtBackendTest, NestedBoxesUnwindLastInFirstOut) {
    std::vector<std::string> log;
    m_procedures.onMessage = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message != WM_COMMAND) return FALSE;
        if (LOWORD(wParam) == IDC_CONFIGURE) {
            MessageBoxA(nullptr, "Primeira", "Erro", MB_OK);
            log.push_back("first returned");
        } else if (LOWORD(wParam) == IDC_FORMAT) {
            MessageBoxA(nullptr, "Segunda", "Erro", MB_OK);
            log.push_back("second returned");
        }
        return FALSE;
    };
    HWND dialog = Open(IDD_MAIN);
    // The first step opens the second box from the Format command, inside the first box's loop.
    // The second step answers the first box. The third step finds the first box gone but its call
    // still waiting, because the second box's loop lies above it.
    Script script;
    script
        .When([] { return FindBox(QStringLiteral("Primeira")) != nullptr; },
              [&] { ClickThroughWindow(Control(dialog, IDC_FORMAT)); })
        .When([] { return FindBox(QStringLiteral("Segunda")) != nullptr; },
              [] { FindBox(QStringLiteral("Primeira"))->button(QMessageBox::Ok)->click(); })
        .When([] { return FindBox(QStringLiteral("Primeira")) == nullptr; },
              [&] {
                  // The first box is gone, but its call waits for the second one.
                  EXPECT_TRUE(log.empty());
                  FindBox(QStringLiteral("Segunda"))->button(QMessageBox::Ok)->click();
              });
    ClickThroughWindow(Control(dialog, IDC_CONFIGURE));
    EXPECT_TRUE(script.Finished());
    // Calls return in reverse: the inner box's call ends first.
    EXPECT_EQ(log, (std::vector<std::string>{"second returned", "first returned"}));
}

TEST_F(QtBackendTest, MessageBoxShowsItsTypeAndAnswers) {
    enum class Act { Yes, No, Ok, CloseBox, Escape, Enter };
    struct Case {
        UINT type;
        Act act;
        int answer;
        QMessageBox::Icon icon;
        QStringList buttons;
    };
    const QStringList yesNo{QStringLiteral("Sim"), QStringLiteral("N\u00e3o")};
    const QStringList ok{QStringLiteral("OK")};
    // Closing or Escape gives IDNO for Yes/No and IDOK for OK. Enter gives Yes, unless
    // MB_DEFBUTTON2 makes No the default.
    const Case cases[] = {
        {MB_YESNO | MB_ICONWARNING, Act::Yes, IDYES, QMessageBox::Warning, yesNo},
        {MB_YESNO | MB_ICONERROR, Act::No, IDNO, QMessageBox::Critical, yesNo},
        {MB_YESNO, Act::CloseBox, IDNO, QMessageBox::NoIcon, yesNo},
        {MB_YESNO | MB_ICONQUESTION, Act::Escape, IDNO, QMessageBox::Question, yesNo},
        {MB_YESNO | MB_ICONQUESTION, Act::Enter, IDYES, QMessageBox::Question, yesNo},
        {MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2, Act::Enter, IDNO, QMessageBox::Critical, yesNo},
        {MB_OK | MB_ICONINFORMATION, Act::Ok, IDOK, QMessageBox::Information, ok},
        {MB_OK | MB_ICONERROR, Act::CloseBox, IDOK, QMessageBox::Critical, ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " act " << static_cast<int>(c.act));
        // MessageBoxA is given the same text as Windows-1252 bytes. FindBox matches the converted
        // QString, which also checks the conversion.
        const QString text = QStringLiteral("Aten\u00e7\u00e3o: teste");
        Script script;
        script.When([&] { return FindBox(text) != nullptr; },
                    [&] {
                        QMessageBox* box = FindBox(text);
                        EXPECT_EQ(box->windowTitle(), QStringLiteral("Aten\u00e7\u00e3o"));
                        EXPECT_EQ(box->icon(), c.icon);
                        QStringList labels;
                        for (QAbstractButton* b : box->buttons()) labels << b->text();
                        labels.sort();
                        QStringList expected = c.buttons;
                        expected.sort();
                        EXPECT_EQ(labels, expected);
                        switch (c.act) {
                            case Act::Yes:
                                box->button(QMessageBox::Yes)->click();
                                break;
                            case Act::No:
                                box->button(QMessageBox::No)->click();
                                break;
                            case Act::Ok:
                                box->button(QMessageBox::Ok)->click();
                                break;
                            case Act::CloseBox:
                                box->close();
                                break;
                            case Act::Escape:
                                QTest::keyClick(box, Qt::Key_Escape);
                                break;
                            case Act::Enter:
                                QTest::keyClick(box, Qt::Key_Return);
                                break;
                        }
                    });
        // Blocks in the box's loop while the script inspects and answers the box.
        EXPECT_EQ(MessageBoxA(nullptr, "Aten\347\343o: teste", "Aten\347\343o", c.type), c.answer);
        EXPECT_TRUE(script.Finished());
    }
}

TEST_F(QtBackendTest, DialogsRunUntilEndDialogAndReturnItsResult) {
    std::vector<std::string> log;
    HWND label = nullptr;
    m_procedures.onMessage = [&](HWND window, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        // The label dialog is the only other dialog that gets WM_INITDIALOG, so its handle is kept
        // for the steps.
        if (message == WM_INITDIALOG && window != m_backend->MainWindow()) label = window;
        if (message != WM_COMMAND) return FALSE;
        if (LOWORD(wParam) == IDC_CONFIGURE) {
            // The label dialog runs nested inside the main window's command. Its result, 5, comes
            // from IDC_LABEL_OK below.
            const INT_PTR result = DialogBoxParamA(nullptr, IDD_LABEL, nullptr, RecordingProc, 7);
            log.push_back("label " + std::to_string(result));
        } else if (LOWORD(wParam) == IDC_FORMAT) {
            // Ending the main window from inside the label dialog's loop only marks it ended; its
            // DialogBoxParamA returns after the label's call returns.
            EndDialog(window, 3);
        } else if (LOWORD(wParam) == IDC_LABEL_OK) {
            EndDialog(window, 5);
        }
        return FALSE;
    };
    Script script;
    // The script drives the whole sequence: open the label dialog, end the main window under it,
    // then close the label dialog with Enter.
    script
        .When([&] { return Visible(m_backend->MainWindow()); },
              [&] { ClickThroughWindow(Control(m_backend->MainWindow(), IDC_CONFIGURE)); })
        .When([&] { return Visible(label); },
              [&] {
                  // The owner-less dialog leaves the main window working: it even ends
                  // first, but its call returns only after the label dialog's.
                  ClickThroughWindow(Control(m_backend->MainWindow(), IDC_FORMAT));
              })
        .When([&] { return !Visible(m_backend->MainWindow()); },
              [&] {
                  // Ended and hidden, but still there until its call returns.
                  EXPECT_NE(Window(m_backend->MainWindow()), nullptr);
                  EXPECT_TRUE(log.empty());
                  // Enter presses the label dialog's default button, whose command ends it with 5.
                  QTest::keyClick(Window(label)->windowHandle(), Qt::Key_Return);
              });
    // Returns the 3 given by Format's EndDialog, but only after the nested label call has logged
    // its 5.
    EXPECT_EQ(DialogBoxParamA(nullptr, IDD_MAIN, nullptr, RecordingProc, 0), 3);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(log, std::vector<std::string>{"label 5"});

    // Handles of ended dialogs fail instead of crashing.
    ASSERT_EQ(Window(label), nullptr);
    EXPECT_EQ(Window(m_backend->MainWindow()), nullptr);
    EXPECT_EQ(GetDlgItem(label, IDC_LABEL_OK), nullptr);
    EXPECT_FALSE(EndDialog(label, 1));
    EXPECT_FALSE(SetWindowTextA(label, "x"));
    EXPECT_EQ(SetTimer(label, 1, 100, nullptr), 0u);
    // An unknown template id gives -1.
    EXPECT_EQ(DialogBoxParamA(nullptr, 9999, nullptr, RecordingProc, 0), -1);
}

// ---- timers and posted messages ---------------------------------------------------------

TEST_F(QtBackendTest, TimerArmedAgainReplacesItsPeriod) {
    HWND dialog = Open(IDD_MAIN);
    // SetTimer returns the id it was given.
    EXPECT_EQ(SetTimer(dialog, 1, 2000, nullptr), 1u);
    const QTimer* timer = m_backend->FindTimer(dialog, 1);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);

    // Re-arming an id keeps the same QTimer but takes the new period and restarts it, so at most
    // 1000 ms remain.
    SetTimer(dialog, 1, 1000, nullptr);
    EXPECT_EQ(m_backend->FindTimer(dialog, 1), timer);  // the same timer, not a second one
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_LE(timer->remainingTime(), 1000);
    // A different id gets its own timer and leaves timer 1 as it was.
    SetTimer(dialog, 2, 500, nullptr);
    EXPECT_NE(m_backend->FindTimer(dialog, 2), timer);
    EXPECT_EQ(timer->interval(), 1000);

    // KillTimer stops the timer and returns FALSE for an id that is already killed or was never
    // set.
    EXPECT_TRUE(KillTimer(dialog, 1));
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(KillTimer(dialog, 1));
    EXPECT_FALSE(KillTimer(dialog, 7));

    // Ticks reach the procedure as WM_TIMER with the timer's id.
    SetTimer(dialog, 3, 10, nullptr);
    // Ticks arrive only while events are processed, hence WaitFor.
    ASSERT_TRUE(WaitFor([] { return Last(WM_TIMER) != nullptr; }));
    EXPECT_EQ(Last(WM_TIMER)->wParam, 3u);
    EXPECT_EQ(Last(WM_TIMER)->window, dialog);

    // An ended dialog's timers stop.
    EndDialog(dialog, 0);
    // Timer 2 was never killed, so only the end of the dialog can have stopped it.
    EXPECT_FALSE(m_backend->FindTimer(dialog, 2)->isActive());
}

TEST_F(QtBackendTest, PostedMessageFromAThreadIsHandledOnTheGuiThread) {
    HWND dialog = Open(IDD_MAIN);
    {
        // The worker is joined at the end of this block, so the post has certainly been made
        // before the checks.
        Worker worker([dialog] { EXPECT_TRUE(PostMessageA(dialog, WM_APP + 7, 11, 22)); });
    }
    // Queued, not sent: nothing yet until events are processed.
    EXPECT_EQ(Last(WM_APP + 7), nullptr);
    // Nothing is delivered until the event loop runs, which shows the message was queued rather
    // than sent.
    ASSERT_TRUE(WaitFor([] { return Last(WM_APP + 7) != nullptr; }));
    const Received& r = *Last(WM_APP + 7);
    EXPECT_EQ(r.window, dialog);
    EXPECT_EQ(r.wParam, 11u);
    EXPECT_EQ(r.lParam, 22);
    // The message was posted from another thread but is handled on the test's GUI thread.
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_FALSE(PostMessageA(nullptr, WM_APP, 0, 0));
}

TEST_F(QtBackendTest, WorkersBoxRunsOnTheGuiThreadAndBlocksTheWorker) {
    HWND dialog = Open(IDD_MAIN);
    std::atomic<int> answer{-1};
    // MessageBoxA from the worker is shown by the GUI thread and blocks the worker until answered.
    // The Worker's destructor joins it at the end of the test.
    Worker worker([&answer] { answer = MessageBoxA(nullptr, "Do trabalhador", "Erro", MB_YESNO | MB_ICONERROR); });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = FindBox(QStringLiteral("Do trabalhador"))) != nullptr; }));
    EXPECT_EQ(box->thread(), QCoreApplication::instance()->thread());
    // A short pause with events running shows the worker is still blocked on the box.
    QTest::qWait(50);
    EXPECT_EQ(answer, -1);  // still waiting for the answer
    // The main window works meanwhile.
    ClickThroughWindow(Control(dialog, IDC_FORMAT));
    // The main window still takes clicks while the worker's box is open.
    EXPECT_EQ(Commands(), std::vector<WPARAM>{MAKEWPARAM(IDC_FORMAT, BN_CLICKED)});
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(WaitFor([&] { return answer != -1; }));
    EXPECT_EQ(answer, IDYES);
}

// ---- tree ----------------------------------------------------------------------------

TEST_F(QtBackendTest, TreeItemsAreWalkedReadAndForgottenByHandle) {
    HWND dialog = Open(IDD_MAIN);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    HIMAGELIST images = MakeTreeImages();
    EXPECT_EQ(ImageList_GetImageCount(images), 4);
    // Setting the list returns the previous one, which is nullptr the first time.
    EXPECT_EQ(TreeView_SetImageList(tree, images, TVSIL_NORMAL), nullptr);

    // TVI_ROOT and nullptr both insert at the root. TVI_FIRST puts Z ahead, and "after a" puts AB
    // between A and B, so the root order becomes Z, A, AB, B.
    HTREEITEM a = Insert(tree, TVI_ROOT, "A");
    HTREEITEM b = Insert(tree, nullptr, "B");
    HTREEITEM key = Insert(tree, a, "A - Chave P\372blica", 2, 2);
    HTREEITEM z = Insert(tree, TVI_ROOT, "Z", 0, 1, TVI_FIRST);
    HTREEITEM ab = Insert(tree, TVI_ROOT, "AB", 0, 1, a);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(key, nullptr);

    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_ROOT), z);
    EXPECT_EQ(TreeView_GetNextItem(tree, z, TVGN_NEXT), a);
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_NEXT), ab);
    EXPECT_EQ(TreeView_GetNextItem(tree, ab, TVGN_NEXT), b);
    EXPECT_EQ(TreeView_GetNextItem(tree, b, TVGN_NEXT), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_CHILD), key);
    EXPECT_EQ(TreeView_GetNextItem(tree, key, TVGN_NEXT), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_FIRSTVISIBLE), z);
    // A is collapsed, so its child is skipped.
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_NEXTVISIBLE), ab);  // A is closed
    // EnsureVisible opens A, after which its child becomes the next visible item.
    EXPECT_TRUE(TreeView_EnsureVisible(tree, key));
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_NEXTVISIBLE), key);
    // After the last visible child, the walk goes on to the parent's next sibling.
    EXPECT_EQ(TreeView_GetNextItem(tree, key, TVGN_NEXTVISIBLE), ab);  // out of the open branch
    EXPECT_EQ(TreeView_GetNextItem(tree, b, TVGN_NEXTVISIBLE), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_LASTVISIBLE), b);

    // Texts: whole, cut to the buffer, or the tree's own copy without a buffer.
    EXPECT_EQ(ItemText(tree, key), "A - Chave P\372blica");
    // A 6-byte buffer takes five characters and a terminator, so the text reads "A - C".
    char small[6] = {};
    TVITEMA query;
    query.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    query.hItem = key;
    query.pszText = small;
    query.cchTextMax = sizeof small;
    EXPECT_TRUE(TreeView_GetItem(tree, &query));
    EXPECT_STREQ(small, "A - C");
    EXPECT_EQ(query.iImage, 2);
    EXPECT_EQ(query.iSelectedImage, 2);
    // With no buffer, the tree sets pszText to its own copy of the whole text.
    query.pszText = nullptr;
    query.cchTextMax = 0;
    EXPECT_TRUE(TreeView_GetItem(tree, &query));
    ASSERT_NE(query.pszText, nullptr);
    EXPECT_STREQ(query.pszText, "A - Chave P\372blica");
    // A text longer than an item keeps is cut at 259 characters.
    const std::string longText(300, 'x');
    // A 300-character text is cut to 259 characters.
    TVITEMA rename;
    rename.mask = TVIF_TEXT;
    rename.hItem = b;
    rename.pszText = const_cast<char*>(longText.c_str());
    EXPECT_TRUE(TreeView_SetItem(tree, &rename));
    EXPECT_EQ(ItemText(tree, b), std::string(259, 'x'));

    // The shown pictures: image for the item, selected image for the selected item.
    QTreeWidget* view = Tree(dialog);
    // Item image 0 is the strip's first 32 columns and selected image 1 the next 32.
    // topLevelItem(1) is A, which uses the defaults 0 and 1.
    const QImage strip(QStringLiteral(":/res/tree_images.png"));
    const QIcon icon = view->topLevelItem(1)->icon(0);
    EXPECT_EQ(Normalised(icon.pixmap(32, 32, QIcon::Normal).toImage()), Normalised(strip.copy(0, 0, 32, 32)));
    EXPECT_EQ(Normalised(icon.pixmap(32, 32, QIcon::Selected).toImage()), Normalised(strip.copy(32, 0, 32, 32)));

    // Selection and drop highlight.
    EXPECT_TRUE(TreeView_Select(tree, ab, TVGN_CARET));
    // TVGN_CARET is the selection. The drop highlight below is tracked apart from it and leaves
    // the caret on AB.
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), ab);
    EXPECT_TRUE(TreeView_Select(tree, b, TVGN_DROPHILITE));
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_DROPHILITE), b);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), ab);
    // Selecting nullptr clears the caret.
    EXPECT_TRUE(TreeView_Select(tree, nullptr, TVGN_CARET));
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), nullptr);

    // After a clear every old handle fails, and new items get new handles.
    EXPECT_TRUE(TreeView_DeleteAllItems(tree));
    // After the clear every old handle is rejected by each call, including as a parent for Insert.
    EXPECT_EQ(ItemText(tree, a), "<none>");
    EXPECT_FALSE(TreeView_SetItem(tree, &rename));
    EXPECT_FALSE(TreeView_Select(tree, a, TVGN_CARET));
    EXPECT_FALSE(TreeView_EnsureVisible(tree, key));
    EXPECT_EQ(TreeView_GetNextItem(tree, a, TVGN_NEXT), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_DROPHILITE), nullptr);
    EXPECT_EQ(Insert(tree, a, "orphan"), nullptr);
    EXPECT_EQ(TreeView_CreateDragImage(tree, a), nullptr);
    HTREEITEM fresh = Insert(tree, TVI_ROOT, "Nenhum certificado encontrado.");
    // The new handle differs from all five old ones, so a stale handle never reaches a new item.
    for (HTREEITEM old : {a, b, key, z, ab}) EXPECT_NE(fresh, old);
    EXPECT_EQ(ItemText(tree, fresh), "Nenhum certificado encontrado.");

    EXPECT_TRUE(ImageList_Destroy(images));
    // Destroying twice fails the second time. The tree's icons vanish along with the list.
    EXPECT_FALSE(ImageList_Destroy(images));
    EXPECT_TRUE(view->topLevelItem(0)->icon(0).isNull());  // the tree no longer shows its pictures
}

TEST_F(QtBackendTest, UpdateWindowPaintsNewItemsAtOnce) {
    // A rebuild inserts items without returning to the event loop; each UpdateWindow
    // shows what is there so far.
    class PaintCounter : public QObject {
    public:
        int paints = 0;
        // Counts paint events on the viewport without consuming them.
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    };
    HWND dialog = Open(IDD_MAIN);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    QTreeWidget* view = Tree(dialog);
    // Lets the first paints after showing settle before counting starts.
    QTest::qWait(20);
    PaintCounter counter;
    view->viewport()->installEventFilter(&counter);
    Insert(tree, TVI_ROOT, "Alpha");
    // Inserting alone does not paint.
    EXPECT_EQ(counter.paints, 0);
    // UpdateWindow on the dialog paints the tree synchronously, so a rebuild that never returns to
    // the loop still shows its items.
    EXPECT_TRUE(UpdateWindow(dialog));
    EXPECT_GE(counter.paints, 1);
    EXPECT_TRUE(view->visualItemRect(view->topLevelItem(0)).isValid());
    view->viewport()->removeEventFilter(&counter);
}

TEST_F(QtBackendTest, TreeHitTestAndDragImage) {
    HWND dialog = Open(IDD_MAIN);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    TreeView_SetImageList(tree, MakeTreeImages(), TVSIL_NORMAL);
    HTREEITEM a = Insert(tree, TVI_ROOT, "Alpha");
    HTREEITEM b = Insert(tree, TVI_ROOT, "Beta");
    QTreeWidget* view = Tree(dialog);
    // The row's rectangle is in viewport coordinates, which are the coordinates the hit test
    // takes.
    const QRect rowB = view->visualItemRect(view->topLevelItem(1));

    TVHITTESTINFO hit;
    hit.pt = POINT{rowB.center().x(), rowB.center().y()};
    EXPECT_EQ(TreeView_HitTest(tree, &hit), b);
    EXPECT_EQ(hit.hItem, b);
    EXPECT_EQ(hit.flags, TVHT_ONITEM);
    // 40 pixels below the last row lies past every item.
    hit.pt = POINT{rowB.center().x(), rowB.bottom() + 40};
    EXPECT_EQ(TreeView_HitTest(tree, &hit), nullptr);
    EXPECT_EQ(hit.flags, TVHT_NOWHERE);

    // A drag image is a list with one image, made from the item's picture.
    HIMAGELIST drag = TreeView_CreateDragImage(tree, a);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(drag), 1);
    EXPECT_TRUE(ImageList_BeginDrag(drag, 0, 0, 0));
    // BeginDrag alone shows nothing; DragEnter shows the image, and DragShowNolock hides and shows
    // it again.
    EXPECT_FALSE(m_backend->DragImageVisible());
    EXPECT_TRUE(ImageList_DragEnter(tree, 10, 10));
    EXPECT_TRUE(m_backend->DragImageVisible());
    EXPECT_TRUE(ImageList_DragShowNolock(FALSE));
    EXPECT_FALSE(m_backend->DragImageVisible());
    EXPECT_TRUE(ImageList_DragShowNolock(TRUE));
    EXPECT_TRUE(ImageList_DragMove(50, 60));
    auto* image = FindVisible<QLabel>(QStringLiteral("drag-image"));
    ASSERT_NE(image, nullptr);
    // The drag-image label is placed at the move point mapped from the tree to the screen.
    EXPECT_EQ(image->pos(), view->mapToGlobal(QPoint(50, 60)));
    EXPECT_TRUE(ImageList_DragLeave(tree));
    EXPECT_FALSE(m_backend->DragImageVisible());
    ImageList_EndDrag();
    // After EndDrag moves fail, and a destroyed list cannot begin a new drag.
    EXPECT_FALSE(ImageList_DragMove(1, 1));
    EXPECT_TRUE(ImageList_Destroy(drag));
    EXPECT_FALSE(ImageList_BeginDrag(drag, 0, 0, 0));
}

TEST_F(QtBackendTest, ClicksOnTheTreeNotifyTheProcedure) {
    HWND dialog = Open(IDD_MAIN);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    Insert(tree, TVI_ROOT, "Alpha");
    HTREEITEM b = Insert(tree, TVI_ROOT, "Beta");
    HTREEITEM key = Insert(tree, b, "Beta - Chave P\372blica", 2, 2);
    QTreeWidget* view = Tree(dialog);
    const QPoint onB = view->visualItemRect(view->topLevelItem(1)).center();

    // A single click on B sends TVN_SINGLEEXPAND, with the tree's control id in wParam and B as
    // the item.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onB);
    const Received* click = Last(WM_NOTIFY, TVN_SINGLEEXPAND);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->wParam, static_cast<WPARAM>(IDC_TREE));
    EXPECT_EQ(click->from, tree);
    EXPECT_EQ(click->item, b);
    EXPECT_EQ(click->caret, b);  // selected before the notification
    // Single expand: the chosen item opens.
    EXPECT_TRUE(WaitFor([&] { return view->topLevelItem(1)->isExpanded(); }));
    // After the expand, B's child is the next visible item.
    EXPECT_EQ(TreeView_GetNextItem(tree, b, TVGN_NEXTVISIBLE), key);

    // A double click sends NM_DBLCLK once and does not start a rename.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                       view->visualItemRect(view->topLevelItem(0)).center());
    ASSERT_EQ(Count(WM_NOTIFY, NM_DBLCLK), 1);
    EXPECT_EQ(Last(WM_NOTIFY, NM_DBLCLK)->from, tree);
    // Also on the tree's empty area.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, view->viewport()->height() - 5));
    // A double click on empty tree area also notifies, and still starts no rename.
    EXPECT_EQ(Count(WM_NOTIFY, NM_DBLCLK), 2);
    EXPECT_EQ(Count(WM_NOTIFY, TVN_BEGINLABELEDITA), 0);
}

// A move of the selection by the person is told with how it was made, before a click's
// single expand; one made in code is not told. The headless backend's test asks the same.
TEST_F(QtBackendTest, SelectionMovesAreToldWithHowThePersonMadeThem) {
    HWND dialog = Open(IDD_MAIN);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    Insert(tree, TVI_ROOT, "a");
    HTREEITEM b = Insert(tree, TVI_ROOT, "b");
    std::vector<std::string> heard;
    // Each heard entry reads "changed <action> <old> <new> caret <caret>", with "-" for nullptr.
    // The expected actions are 1 for the mouse and 2 for the keyboard.
    g_procedures->onMessage = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message != WM_NOTIFY) return FALSE;
        const auto* info = reinterpret_cast<const NMTREEVIEWA*>(lParam);
        const auto name = [&](HTREEITEM item) { return item != nullptr ? ItemText(tree, item) : std::string("-"); };
        if (info->hdr.code == TVN_SINGLEEXPAND) heard.push_back("expand " + name(info->itemNew.hItem));
        if (info->hdr.code != TVN_SELCHANGEDA) return FALSE;
        heard.push_back("changed " + std::to_string(info->action) + " " + name(info->itemOld.hItem) + " " +
                        name(info->itemNew.hItem) + " caret " + name(TreeView_GetNextItem(tree, nullptr, TVGN_CARET)));
        return FALSE;
    };
    QTreeWidget* view = Tree(dialog);
    // The mouse selection of b is told first, with no old item, and only then the click's expand.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                      view->visualItemRect(view->topLevelItem(1)).center());
    QTest::keyClick(view, Qt::Key_Up);
    // A second Up at the top moves nothing, so nothing is told.
    QTest::keyClick(view, Qt::Key_Up);  // at the top: nothing moves
    // A selection made in code moves the caret without a notification.
    TreeView_Select(tree, b, TVGN_CARET);
    EXPECT_EQ(heard, (std::vector<std::string>{"changed 1 - b caret b", "expand b", "changed 2 b a caret a"}));
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), b);
    g_procedures->onMessage = nullptr;
}

struct RenameCase {
    const char* name;
    Qt::Key key;
    std::optional<std::string> handedOver;  // pszText of TVN_ENDLABELEDITA
};

void PrintTo(const RenameCase& c, std::ostream* out) { *out << c.name; }

class RenameTest : public QtBackendTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, NotifiesBeginAndEndAndLeavesTheTextToTheProcedure) {
    HWND dialog = Open(IDD_MAIN);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    HTREEITEM item = Insert(tree, TVI_ROOT, "Antigo");
    QTreeWidget* view = Tree(dialog);

    // Opening the editor sends TVN_BEGINLABELEDITA while the edit box already exists and still
    // holds the old text.
    view->editItem(view->topLevelItem(0));
    const Received* begin = Last(WM_NOTIFY, TVN_BEGINLABELEDITA);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->item, item);
    EXPECT_TRUE(begin->editBox);
    EXPECT_EQ(begin->editText, "Antigo");
    EXPECT_NE(TreeView_GetEditControl(tree), nullptr);

    auto* editor = view->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // The old text is replaced with a mix of typed and inserted characters, so the end
    // notification's Windows-1252 conversion is exercised.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Cora"));
    editor->insert(QStringLiteral("\u00e7\u00e3o"));
    // Return hands the new text over, converted to Windows-1252. Escape hands over nullptr.
    QTest::keyClick(editor, GetParam().key);
    ASSERT_TRUE(WaitFor([] { return Last(WM_NOTIFY, TVN_ENDLABELEDITA) != nullptr; }));
    const Received& end = *Last(WM_NOTIFY, TVN_ENDLABELEDITA);
    EXPECT_EQ(end.item, item);
    EXPECT_EQ(end.text, GetParam().handedOver);
    EXPECT_TRUE(end.editBox);
    // In both cases the edit box still exists and holds the new text while TVN_ENDLABELEDITA is
    // handled.
    EXPECT_EQ(end.editText, "Cora\347\343o");  // readable while the notification is handled
    EXPECT_EQ(Count(WM_NOTIFY, TVN_ENDLABELEDITA), 1);

    // The tree keeps its text; the procedure would set it.
    QTest::qWait(20);
    // The short wait lets any late change land. The item keeps its old text, because setting the
    // new one is left to the procedure.
    EXPECT_EQ(ItemText(tree, item), "Antigo");
    EXPECT_EQ(view->topLevelItem(0)->text(0), QStringLiteral("Antigo"));
    EXPECT_EQ(TreeView_GetEditControl(tree), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rename, RenameTest,
                         ::testing::Values(RenameCase{"Enter", Qt::Key_Return, std::string("Cora\347\343o")},
                                           RenameCase{"Escape", Qt::Key_Escape, std::nullopt}),
                         CaseName<RenameCase>);

TEST_F(QtBackendTest, ClearingTheTreeEndsARenameAsCancelled) {
    HWND dialog = Open(IDD_MAIN);
    HWND tree = GetDlgItem(dialog, IDC_TREE);
    HTREEITEM item = Insert(tree, TVI_ROOT, "Antigo");
    // A rename is opened, then the tree is cleared under it.
    Tree(dialog)->editItem(Tree(dialog)->topLevelItem(0));
    ASSERT_NE(TreeView_GetEditControl(tree), nullptr);
    TreeView_DeleteAllItems(tree);
    // The clear ends the rename with the cancelled form: a nullptr text for the same item.
    const Received* end = Last(WM_NOTIFY, TVN_ENDLABELEDITA);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->item, item);
    EXPECT_FALSE(end->text.has_value());
    EXPECT_EQ(TreeView_GetEditControl(tree), nullptr);
}

TEST_F(QtBackendTest, TreeDragRunsThroughTheMainWindow) {
    // The drag as the main window runs it: drag image, hidden cursor, captured mouse,
    // a hit test and drop highlight per move, the highlighted item selected at the drop.
    HWND tree = nullptr;
    // These are set after the dialog opens; the handler reads them only once a drag has begun.
    QWidget* treeViewport = nullptr;
    HIMAGELIST dragImage = nullptr;
    bool dragging = false;
    m_procedures.onMessage = [&](HWND window, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == TVN_BEGINDRAGA) {
            const auto* info = reinterpret_cast<NMTREEVIEWA*>(lParam);
            // On TVN_BEGINDRAGA the handler shows the drag image at the press point, hides the
            // cursor and captures the mouse into the main window.
            dragImage = TreeView_CreateDragImage(tree, info->itemNew.hItem);
            ImageList_BeginDrag(dragImage, 0, 0, 0);
            ImageList_DragEnter(tree, info->ptDrag.x, info->ptDrag.y);
            ShowCursor(FALSE);
            SetCapture(window);
            dragging = true;
        } else if (message == WM_MOUSEMOVE && dragging) {
            // With the capture held, moves arrive in the main window's client coordinates.
            const QPoint at(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            ImageList_DragMove(at.x(), at.y());
            // The image is hidden while the drop highlight changes and shown again afterwards.
            ImageList_DragShowNolock(FALSE);
            // The hit test wants viewport coordinates, so the point is mapped from the main window
            // into the viewport.
            const QPoint inTree = treeViewport->mapFrom(treeViewport->window(), at);
            TVHITTESTINFO hit;
            hit.pt = POINT{inTree.x(), inTree.y()};
            if (TreeView_HitTest(tree, &hit) != nullptr) TreeView_Select(tree, hit.hItem, TVGN_DROPHILITE);
            ImageList_DragShowNolock(TRUE);
        } else if (message == WM_LBUTTONUP && dragging) {
            // The release undoes the begin in reverse and makes the highlighted item the
            // selection.
            ImageList_DragLeave(tree);
            ImageList_EndDrag();
            TreeView_Select(tree, TreeView_GetNextItem(tree, nullptr, TVGN_DROPHILITE), TVGN_CARET);
            TreeView_Select(tree, nullptr, TVGN_DROPHILITE);
            ReleaseCapture();
            ShowCursor(TRUE);
            dragging = false;
            ImageList_Destroy(dragImage);
        }
        return FALSE;
    };
    HWND dialog = Open(IDD_MAIN);
    tree = GetDlgItem(dialog, IDC_TREE);
    TreeView_SetImageList(tree, MakeTreeImages(), TVSIL_NORMAL);
    HTREEITEM a = Insert(tree, TVI_ROOT, "Alpha");
    Insert(tree, TVI_ROOT, "Beta");
    HTREEITEM c = Insert(tree, TVI_ROOT, "Gama");
    QTreeWidget* view = Tree(dialog);
    treeViewport = view->viewport();
    QWidget* window = Window(dialog);

    const QPoint onA = view->visualItemRect(view->topLevelItem(0)).center();
    // The first 4-pixel move stays within the drag distance; the 30-pixel move starts the drag.
    // The notification carries the press point, not the current mouse position.
    QTest::mousePress(treeViewport, Qt::LeftButton, Qt::NoModifier, onA);
    QTest::mouseMove(treeViewport, onA + QPoint(0, 4));
    QTest::mouseMove(treeViewport, onA + QPoint(0, 30));
    const Received* begin = Last(WM_NOTIFY, TVN_BEGINDRAGA);
    ASSERT_NE(begin, nullptr);
    EXPECT_EQ(begin->item, a);
    EXPECT_EQ(begin->point.x, onA.x());
    EXPECT_EQ(begin->point.y, onA.y());
    EXPECT_TRUE(m_backend->DragImageVisible());
    // One ShowCursor(FALSE) takes the count from 0 to -1, which shows as a blank override cursor.
    EXPECT_EQ(m_backend->CursorShowCount(), -1);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    // SetCapture makes the main window Qt's mouse grabber.
    EXPECT_EQ(QWidget::mouseGrabber(), window);

    // The main window has the mouse: moves reach its procedure in its client coordinates.
    const QPoint overC = treeViewport->mapTo(window, view->visualItemRect(view->topLevelItem(2)).center());
    // The move goes to the main window, which holds the grab. It lands over Gama, whose row is
    // highlighted while the caret stays on Alpha.
    QTest::mouseMove(window->windowHandle(), overC);
    ASSERT_NE(Last(WM_MOUSEMOVE), nullptr);
    EXPECT_EQ(Last(WM_MOUSEMOVE)->lParam, MAKELPARAM(overC.x(), overC.y()));
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_DROPHILITE), c);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), a);

    // The release selects the highlighted item and restores the cursor, the grab and the drag
    // image.
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, overC);
    ASSERT_NE(Last(WM_LBUTTONUP), nullptr);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_CARET), c);
    EXPECT_EQ(TreeView_GetNextItem(tree, nullptr, TVGN_DROPHILITE), nullptr);
    EXPECT_FALSE(m_backend->DragImageVisible());
    EXPECT_EQ(m_backend->CursorShowCount(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

// ---- file dialog ---------------------------------------------------------------------

TEST(FileDialogFilterTest, PairsBecomeNameFilters) {
    // Each description is followed by its patterns. In the second entry, the ';' between patterns
    // becomes a space inside the parentheses, and a null filter gives no name filters.
    const char cer[] = "*.cer\0*.cer\0*\0\0";
    const char described[] = "Certificados (*.cer)\0*.cer\0PKCS#12\0*.pfx;*.p12\0";
    EXPECT_EQ(qtui::NameFilters(cer), (QStringList{QStringLiteral("*.cer (*.cer)"), QStringLiteral("* (*)")}));
    EXPECT_EQ(qtui::NameFilters(described),
              (QStringList{QStringLiteral("Certificados (*.cer)"), QStringLiteral("PKCS#12 (*.pfx *.p12)")}));
    EXPECT_TRUE(qtui::NameFilters(nullptr).isEmpty());
}

TEST(FileDialogResultTest, ChosenFilesAreWrittenAsTheRecordAsks) {
    struct Case {
        const char* what;
        QStringList files;
        DWORD size;
        BOOL result;
        std::string text;                // lpstrFile afterwards
        std::vector<std::string> paths;  // lpSelectedPaths afterwards
    };
    const QString accented = QStringLiteral("/tmp/certs/a\u00e7\u00e3o.cer");
    const QString foreign = QStringLiteral("/tmp/certs/\u65e5\u672c.cer");
    // Several files are written as their folder and then the bare names, separated by spaces.
    // "/tmp/certs/a.cer" is 16 bytes and needs 17 with its terminator, so a size of 16 fails and
    // leaves the buffer alone. Characters outside Windows-1252 become '?' in the buffer but keep
    // their full name in the path list.
    const Case cases[] = {
        {"one file", {QStringLiteral("/tmp/certs/a.cer")}, 260, TRUE, "/tmp/certs/a.cer", {"/tmp/certs/a.cer"}},
        {"several files",
         {QStringLiteral("/tmp/certs/a.cer"), QStringLiteral("/tmp/certs/b.cer")},
         260,
         TRUE,
         "/tmp/certs a.cer b.cer",
         {"/tmp/certs/a.cer", "/tmp/certs/b.cer"}},
        {"files in the root",
         {QStringLiteral("/a.cer"), QStringLiteral("/b.cer")},
         260,
         TRUE,
         "/ a.cer b.cer",
         {"/a.cer", "/b.cer"}},
        {"exactly fits", {QStringLiteral("/tmp/certs/a.cer")}, 17, TRUE, "/tmp/certs/a.cer", {"/tmp/certs/a.cer"}},
        {"one too long", {QStringLiteral("/tmp/certs/a.cer")}, 16, FALSE, "untouched", {}},
        {"accented name", {accented}, 260, TRUE, "/tmp/certs/a\347\343o.cer", {"/tmp/certs/a\xc3\xa7\xc3\xa3o.cer"}},
        {"name outside Windows-1252",
         {foreign},
         260,
         TRUE,
         "/tmp/certs/??.cer",
         {"/tmp/certs/\xe6\x97\xa5\xe6\x9c\xac.cer"}},
        {"nothing chosen", {}, 260, FALSE, "untouched", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "untouched" text and count 99 make it visible whether the call wrote each output. On
        // failure the count must come back as 0.
        char buffer[300] = "untouched";
        auto paths = std::make_unique<PathList>();
        paths->count = 99;
        OPENFILENAMEA record;
        record.lpstrFile = buffer;
        record.nMaxFile = c.size;
        record.Flags = OFN_ALLOWMULTISELECT;
        record.lpSelectedPaths = paths.get();
        EXPECT_EQ(qtui::StoreChosenFiles(record, c.files), c.result);
        EXPECT_EQ(std::string(buffer), c.text);
        ASSERT_EQ(paths->count, static_cast<int>(c.paths.size()));
        for (std::size_t i = 0; i < c.paths.size(); ++i) EXPECT_EQ(std::string(paths->paths[i]), c.paths[i]);
    }
}

TEST_F(QtBackendTest, FileDialogIsOwnedAndReturnsSeveralFiles) {
    HWND dialog = Open(IDD_MAIN);
    testpki::TempDir directory;
    directory.Write("a.cer", testpki::ToBytes("a"));
    directory.Write("b.cer", testpki::ToBytes("b"));
    directory.Write("c.txt", testpki::ToBytes("c"));
    const char filter[] = "*.cer\0*.cer\0*\0\0";

    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose);
        char buffer[260] = "";
        auto paths = std::make_unique<PathList>();
        OPENFILENAMEA record;
        record.lStructSize = sizeof record;
        // Both passes expect the main window as parent: once passed explicitly, once filled in
        // because no owner is given.
        record.hwndOwner = choose ? dialog : nullptr;  // without one, the main window owns it
        record.lpstrFilter = filter;
        record.nFilterIndex = 1;
        record.lpstrFile = buffer;
        record.nMaxFile = sizeof buffer;
        record.lpstrInitialDir = directory.path().c_str();
        record.Flags = OFN_ALLOWMULTISELECT;
        record.lpSelectedPaths = paths.get();
        Script script;
        script.When([] { return FindVisible<QFileDialog>(QStringLiteral("file-open-dialog")) != nullptr; },
                    [&] {
                        auto* files = FindVisible<QFileDialog>(QStringLiteral("file-open-dialog"));
                        EXPECT_EQ(files->parentWidget(), Window(dialog));
                        // The Qt dialog is forced, rather than a native one, so the script can
                        // reach its widgets. It is window-modal, starts on the first filter and
                        // takes several existing files.
                        EXPECT_TRUE(files->testOption(QFileDialog::DontUseNativeDialog));
                        EXPECT_EQ(files->windowModality(), Qt::WindowModal);
                        EXPECT_EQ(files->selectedNameFilter(), QStringLiteral("*.cer (*.cer)"));
                        EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFiles);
                        if (!choose) {
                            files->reject();
                            return;
                        }
                        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                        ASSERT_NE(name, nullptr);
                        // Two quoted names typed into the name field, then Return, choose both
                        // files at once.
                        name->setText(QStringLiteral("\"a.cer\" \"b.cer\""));
                        QTest::keyClick(name, Qt::Key_Return);
                    });
        const BOOL result = GetOpenFileNameA(&record);
        EXPECT_TRUE(script.Finished());
        if (!choose) {
            EXPECT_FALSE(result);
            EXPECT_EQ(paths->count, 0);
            continue;
        }
        EXPECT_TRUE(result);
        // The buffer holds the folder and then the names; the path list holds each full path.
        EXPECT_EQ(std::string(buffer), directory.path() + " a.cer b.cer");
        ASSERT_EQ(paths->count, 2);
        EXPECT_EQ(std::string(paths->paths[0]), directory.path() + "/a.cer");
        EXPECT_EQ(std::string(paths->paths[1]), directory.path() + "/b.cer");
    }
}

// ---- certificate viewer ------------------------------------------------------------------

TEST_F(QtBackendTest, ViewerShowsCertificatesAndRefusesOtherBytes) {
    const testpki::TestCertificate certificate = testpki::MakeCertificate({});
    const testpki::Bytes& der = certificate.der;
    // The same certificate with one extra zero byte must be refused, so the whole input has to be
    // exactly one certificate.
    testpki::Bytes trailing = der;
    trailing.push_back(0);
    const testpki::Bytes garbage = testpki::ToBytes("not a certificate");
    // A non-zero result means refused, and no viewer window opens for any of the three inputs.
    EXPECT_NE(ShowCertificateViewer(garbage.data(), garbage.size()), 0);
    EXPECT_NE(ShowCertificateViewer(trailing.data(), trailing.size()), 0);
    EXPECT_NE(ShowCertificateViewer(nullptr, 0), 0);
    EXPECT_EQ(FindVisible<QWidget>(QStringLiteral("certificate-viewer")), nullptr);

    const auto viewerOpen = [&] {
        QWidget* viewer = FindVisible<QWidget>(QStringLiteral("certificate-viewer"));
        return viewer != nullptr && viewer->windowTitle() == QStringLiteral("Certificado \u2014 Teste");
    };
    const auto closeViewer = [] { FindVisible<QWidget>(QStringLiteral("certificate-viewer"))->close(); };

    // From the GUI thread: a nested loop until the viewer is closed.
    Script script;
    script.When(viewerOpen, closeViewer);
    // On the GUI thread the call runs its own loop until the viewer closes, then returns 0.
    EXPECT_EQ(ShowCertificateViewer(der.data(), der.size()), 0);
    EXPECT_TRUE(script.Finished());

    // From a worker: the GUI thread shows it and the worker waits.
    std::atomic<int> result{-1};
    // From a worker the GUI thread shows the viewer and the worker stays blocked; Escape closes it
    // and releases the worker.
    Worker worker([&] { result = ShowCertificateViewer(der.data(), der.size()); });
    ASSERT_TRUE(WaitFor(viewerOpen));
    QTest::qWait(20);
    EXPECT_EQ(result, -1);
    QTest::keyClick(FindVisible<QWidget>(QStringLiteral("certificate-viewer")), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return result != -1; }));
    EXPECT_EQ(result, 0);
}

// ---- pictures, application, kernel services ---------------------------------------------------

TEST_F(QtBackendTest, PicturesHaveTheirResourceSizes) {
    // Each picture file must have the size its resource entry records. Each handle can be deleted
    // once only.
    for (int id : {IDB_TREE_IMAGES, IDB_PUBLIC_KEY, IDB_PRIVATE_KEY, IDB_BANNER}) {
        const BitmapResource* resource = FindBitmapResource(id);
        ASSERT_NE(resource, nullptr);
        SCOPED_TRACE(resource->file);
        const QImage image(QStringLiteral(":/res/") + QString::fromLatin1(resource->file));
        EXPECT_EQ(image.size(), QSize(resource->width, resource->height));
        HBITMAP bitmap = LoadBitmapA(nullptr, id);
        EXPECT_NE(bitmap, nullptr);
        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_FALSE(DeleteObject(bitmap));
    }
    EXPECT_EQ(LoadBitmapA(nullptr, 9999), nullptr);
    // Whole 32-pixel images only: the strips' spare columns are dropped.
    HIMAGELIST list = ImageList_Create(32, 32, ILC_COLOR16, 4, 10);
    // ImageList_Add returns the index of the first image added. The strip holds two images, at 0
    // and 1, so the 393-pixel banner starts at index 2. It adds 393 / 32 = 12 whole images and
    // drops its 9 spare columns, for 14 in all.
    HBITMAP strip = LoadBitmapA(nullptr, IDB_TREE_IMAGES);
    HBITMAP banner = LoadBitmapA(nullptr, IDB_BANNER);
    EXPECT_EQ(ImageList_Add(list, strip, nullptr), 0);
    EXPECT_EQ(ImageList_Add(list, banner, nullptr), 2);
    EXPECT_EQ(ImageList_GetImageCount(list), 2 + 393 / 32);
    // A null bitmap is refused with -1.
    EXPECT_EQ(ImageList_Add(list, nullptr, nullptr), -1);
}

TEST_F(QtBackendTest, ApplicationIsNamedAndHasTheIcon) {
    EXPECT_EQ(QApplication::applicationName(), QStringLiteral("Keldar Cliente"));
    EXPECT_EQ(QApplication::applicationVersion(), QStringLiteral(KELDAR_VERSION));  // project(VERSION)
    EXPECT_TRUE(QApplication::organizationName().isEmpty());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("keldar-cliente"));
    const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
    // The window icon must offer at least these three sizes.
    for (int size : {16, 32, 48}) EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
}

TEST_F(QtBackendTest, KernelServices) {
    char path[4096];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(QString::fromLocal8Bit(path), QCoreApplication::applicationFilePath());
    char cut[5];
    // A 5-byte buffer takes four bytes and a terminator, and the result counts the four.
    EXPECT_EQ(GetModuleFileNameA(nullptr, cut, sizeof cut), 4u);
    EXPECT_EQ(std::string(cut), std::string(path, 4));

    // CreateThread takes a plain function, so the lambda has no captures and reaches the counter
    // as a static; it is reset in case the test runs more than once.
    static std::atomic<int> ran{0};
    ran = 0;
    int parameter = 41;
    EXPECT_TRUE(CreateThread(
        [](void* p) -> DWORD {
            // 41 + 1 gives 42, which shows the parameter reached the thread.
            ran = *static_cast<int*>(p) + 1;
            return 0;
        },
        &parameter));
    ASSERT_TRUE(WaitFor([] { return ran != 0; }));
    EXPECT_EQ(ran, 42);
    EXPECT_FALSE(CreateThread(nullptr, nullptr));

    // Sleep processes nothing meanwhile: a due timer waits for the loop.
    HWND dialog = Open(IDD_LABEL);
    // A 10 ms timer is overdue after the 60 ms sleep, yet nothing is delivered, because Sleep runs
    // no events.
    SetTimer(dialog, 1, 10, nullptr);
    Sleep(60);
    EXPECT_EQ(Count(WM_TIMER), 0);
}

// ---- screenshot ----------------------------------------------------------------------------

TEST_F(QtBackendTest, ScreenshotSavesTheMainWindowAndEndsTheProcess) {
    // The child of the death test is this test run again: it finds the picture's path in
    // the environment the parent set.
    constexpr const char* kVariable = "KELDAR_GUI_TEST_PICTURE";
    std::unique_ptr<testpki::TempDir> directory;
    std::string picture;
    // The threadsafe style re-runs the test binary, so the child finds the parent's path in the
    // inherited variable instead of making a folder of its own.
    if (const char* inherited = std::getenv(kVariable)) {
        picture = inherited;
    } else {
        directory = std::make_unique<testpki::TempDir>();
        picture = directory->path() + "/main.png";
        setenv(kVariable, picture.c_str(), 1);
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child must end with code 0 from inside DialogBoxParamA, after saving the picture. If the
    // dialog call ever returns, _Exit(3) makes the expectation fail.
    EXPECT_EXIT(
        {
            m_backend->SetScreenshotPath(picture);
            DialogBoxParamA(nullptr, IDD_MAIN, nullptr, RecordingProc, 0);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // Unset after the run, so later runs in this process choose their own path.
    unsetenv(kVariable);
    const QImage image(QString::fromStdString(picture));
    // The saved picture must be 468x444 pixels.
    EXPECT_EQ(image.size(), QSize(468, 444));
}

}  // namespace
