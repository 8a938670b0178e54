// SPDX-License-Identifier: Apache-2.0
// The client on the native backend, under the system's own dialog manager: this thread
// runs the windows, a second one plays the person (StoryDriver.h). The main window built
// from its template, an owner-less box that leaves it usable, the dialog manager's keys,
// the tree with its pictures, and a login with the factory PIN through to the PIN change.
// One story saves the main window's picture.
#define KELDAR_WIN32_QUALIFIED
#include <windows.h>

#include <commctrl.h>
// The system's "pin" cursor; here the name is the login dialog's PIN field (res/resource.h).
#undef IDC_PIN

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientUnderTest.h"
#include "StoryDriver.h"
#include "WindowPicture.h"
#include "platform/DialogTemplate.h"
#include "platform/win32/NativeHandles.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Backend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "tests/support/FakeTokenLibrary.h"
#include "token/TokenLibrary.h"

namespace {

using namespace story;

const std::wstring kMainCaption = L"Corvane Keldar Cliente";
const std::wstring kLoginCaption = L"Corvane Keldar";
const std::wstring kNoticeCaption = L"Aten\u00e7\u00e3o";
const std::wstring kErrorCaption = L"Erro";
const std::wstring kEmptyPin = L"Erro, digite o seu PIN/senha e pressione o bot\u00e3o (OK).";

std::wstring Wide(const char* windows1252) {
    const win32ui::WideText wide = win32ui::ToWide(windows1252);
    return std::wstring(wide.data());
}

std::wstring ExpectedClass(ControlKind kind) {
    switch (kind) {
        case ControlKind::Edit:
            return L"Edit";
        case ControlKind::Static:
        case ControlKind::Picture:
            return L"Static";
        case ControlKind::TreeView:
            return L"SysTreeView32";
        default:
            return L"Button";
    }
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
bool Checked(HWND dialog, int id) { return SendMessageW(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

struct TreeEntry {
    std::wstring text;
    int image;
    int selectedImage;
    int depth;
    bool operator==(const TreeEntry&) const = default;
};

void PrintTo(const TreeEntry& entry, std::ostream* out) {
    *out << "{depth " << entry.depth << ", images " << entry.image << "/" << entry.selectedImage << ", "
         << entry.text.size() << " characters}";
}

TreeEntry ReadEntry(HWND tree, HTREEITEM item, int depth) {
    wchar_t text[260] = {};
    TVITEMW fields{};
    fields.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    fields.hItem = item;
    fields.pszText = text;
    fields.cchTextMax = 260;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&fields));
    return TreeEntry{text, fields.iImage, fields.iSelectedImage, depth};
}

HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT flag) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, flag, reinterpret_cast<LPARAM>(item)));
}

std::vector<TreeEntry> ReadTree(HWND tree) {
    std::vector<TreeEntry> entries;
    for (HTREEITEM top = NextItem(tree, nullptr, TVGN_ROOT); top != nullptr; top = NextItem(tree, top, TVGN_NEXT)) {
        entries.push_back(ReadEntry(tree, top, 0));
        for (HTREEITEM child = NextItem(tree, top, TVGN_CHILD); child != nullptr;
             child = NextItem(tree, child, TVGN_NEXT))
            entries.push_back(ReadEntry(tree, child, 1));
    }
    return entries;
}

// A click on a top-level entry, as the mouse gives it: press and release at its middle.
bool ClickEntry(HWND tree, const std::wstring& text) {
    for (HTREEITEM top = NextItem(tree, nullptr, TVGN_ROOT); top != nullptr; top = NextItem(tree, top, TVGN_NEXT)) {
        if (ReadEntry(tree, top, 0).text != text) continue;
        // The message takes the item in the rectangle it fills.
        RECT rect{};
        std::memcpy(&rect, &top, sizeof top);
        if (SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect)) == 0) return false;
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        PostMessageW(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(tree, WM_LBUTTONUP, 0, at);
        return true;
    }
    return false;
}

class Win32Stories : public ::testing::Test {
protected:
    void SetUp() override {
        m_backend = std::make_unique<Win32Backend>(ClientResources());
        SetBackend(m_backend.get());
        library.token.certificates = {"Alice", "Bob"};
        library.token.publicKeys = {"Alice"};
        ResetClient(library);
        gui = GetCurrentThreadId();
    }

    void TearDown() override {
        if (m_main != nullptr) m_backend->CloseDialogForTest(m_main);
        ForgetClient();
        SetBackend(nullptr);
        m_backend.reset();
    }

    // Opens the main window and plays the story on a second thread while this one runs
    // the windows; whatever the story leaves open is closed before the loop ends.
    void Play(const std::function<void(HWND main)>& play) {
        m_main = m_backend->OpenDialogForTest(IDD_MAIN, MainWindowProcedure());
        ASSERT_NE(m_main, nullptr);
        HWND main = win32ui::Native(m_main);
        std::atomic<bool> done{false};
        std::thread player([&] {
            play(main);
            CloseAllBut(gui, main);
            done = true;
            PostThreadMessageW(gui, WM_NULL, 0, 0);
        });
        m_backend->PumpMessagesUntil([&] { return done.load(); });
        player.join();
    }

    FakeTokenLibrary library;
    DWORD gui = 0;

private:
    std::unique_ptr<Win32Backend> m_backend;
    win32::HWND m_main = nullptr;
};

TEST_F(Win32Stories, TheMainWindowIsBuiltFromItsTemplateWithItsFifteenControls) {
    Play([&](HWND main) {
        const DialogTemplate& t = *FindDialogTemplate(IDD_MAIN);
        EXPECT_EQ(TextOf(main), kMainCaption);
        RECT client{};
        GetClientRect(main, &client);
        const RECT size = DialogUnitsToPixels(main, 0, 0, t.cx, t.cy);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(main, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_EQ(std::wstring(font.lfFaceName), L"MS Sans Serif");

        // The controls in template order, which is the window order and the tab order.
        std::vector<HWND> controls;
        for (HWND c = GetWindow(main, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) controls.push_back(c);
        ASSERT_EQ(controls.size(), 15u);
        ASSERT_EQ(t.controls.size(), 15u);
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const ControlTemplate& c = t.controls[i];
            SCOPED_TRACE(testing::Message() << "control " << i << " id " << c.id);
            HWND control = controls[i];
            EXPECT_EQ(GetDlgCtrlID(control) & 0xFFFF, c.id & 0xFFFF);
            EXPECT_EQ(ClassOf(control), ExpectedClass(c.kind));
            const RECT at = RectInDialog(main, control);
            const RECT expected = DialogUnitsToPixels(main, c.x, c.y, c.cx, c.cy);
            EXPECT_EQ(at.left, expected.left);
            EXPECT_EQ(at.top, expected.top);
            EXPECT_EQ(at.right, expected.right);
            EXPECT_EQ(at.bottom, expected.bottom);
            const bool tabStop = (GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP) != 0;
            EXPECT_EQ(tabStop, (c.style & CS_TABSTOP) != 0);
            if (c.kind != ControlKind::Edit && c.kind != ControlKind::Picture && c.text != nullptr) {
                EXPECT_EQ(TextOf(control), Wide(c.text));
            }
        }
        EXPECT_NE(SendMessageW(controls[6], STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "the banner shows its picture";

        // As the first probe left it: the token is present, the tree waits for the first tick.
        EXPECT_EQ(TextOf(GetDlgItem(main, IDC_STATUS)), L"Keldar conectado no slot: 0");
        // The label as the token gives it: padded with spaces.
        std::wstring label = TextOf(GetDlgItem(main, IDC_TOKEN_LABEL));
        label.erase(label.find_last_not_of(L' ') + 1);
        EXPECT_EQ(label, L"Keldar");
        for (int id : {IDC_CONFIGURE, IDC_VIEW, IDC_FORMAT}) {
            EXPECT_TRUE(Enabled(main, id)) << id;
        }
        for (int id : {IDC_IMPORT_CER, IDC_IMPORT_PKCS12, IDC_DELETE, IDC_MODIFY_LABEL, IDC_TREE}) {
            EXPECT_FALSE(Enabled(main, id)) << id;
        }
        EXPECT_TRUE(IsWindowVisible(main));
    });
}

TEST_F(Win32Stories, ABoxWithoutOwnerLeavesTheMainWindowUsable) {
    Play([&](HWND main) {
        Click(GetDlgItem(main, IDC_FORMAT));
        HWND question = WaitForDialog(gui, kNoticeCaption);
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(GetWindow(question, GW_OWNER), nullptr);
        EXPECT_TRUE(IsWindowEnabled(main));
        // The main window's button works under the open question: the login dialog opens.
        Click(GetDlgItem(main, IDC_CONFIGURE));
        HWND login = WaitForDialog(gui, kLoginCaption);
        ASSERT_NE(login, nullptr);
        EXPECT_EQ(GetWindow(login, GW_OWNER), nullptr);
        EXPECT_EQ(FindDialog(gui, kNoticeCaption), question);
        Answer(login, IDCANCEL);
        EXPECT_TRUE(WaitUntil([&] { return FindDialog(gui, kLoginCaption) == nullptr; }));
        Answer(question, IDNO);
        EXPECT_TRUE(WaitUntil([&] { return FindDialog(gui, kNoticeCaption) == nullptr; }));
    });
    EXPECT_EQ(library.CountOf("TokCommand", TOKCMD_INITIALIZE), 0) << "a declined format leaves the token alone";
}

TEST_F(Win32Stories, EnterEscapeAndAltLetterAreTheDialogManagers) {
    Play([&](HWND main) {
        // Escape in the main window: nothing happens.
        PressKey(main, VK_ESCAPE);
        Sleep(300);
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_EQ(VisibleWindows(gui).size(), 1u);

        // Enter presses the default button "&Configurar"; Escape ends the login dialog.
        PressKey(main, VK_RETURN);
        HWND login = WaitForDialog(gui, kLoginCaption);
        ASSERT_NE(login, nullptr);
        PressKey(GetDlgItem(login, IDC_PIN), VK_ESCAPE);
        EXPECT_TRUE(WaitUntil([&] { return FindDialog(gui, kLoginCaption) == nullptr; }));

        // With the focus on another push button, Enter presses that one.
        PostMessageW(main, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(main, IDC_FORMAT)), TRUE);
        PressKey(main, VK_RETURN);
        HWND question = WaitForDialog(gui, kNoticeCaption);
        ASSERT_NE(question, nullptr);
        Answer(question, IDNO);
        EXPECT_TRUE(WaitUntil([&] { return FindDialog(gui, kNoticeCaption) == nullptr; }));

        // Alt with the letter of a disabled button does nothing; with an enabled one's, it
        // presses it.
        PressAltLetter(main, L'i');
        Sleep(300);
        EXPECT_EQ(VisibleWindows(gui).size(), 1u);
        PressAltLetter(main, L'c');
        login = WaitForDialog(gui, kLoginCaption);
        ASSERT_NE(login, nullptr);

        // Enter in the login dialog presses its OK: an empty PIN, refused before the token
        // is asked.
        PressKey(GetDlgItem(login, IDC_PIN), VK_RETURN);
        HWND error = WaitForDialog(gui, kErrorCaption);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(BoxMessage(error), kEmptyPin);
        Answer(error, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return FindDialog(gui, kErrorCaption) == nullptr; }));
        EXPECT_EQ(FindDialog(gui, kLoginCaption), login) << "a refused login leaves the dialog open";
    });
    EXPECT_EQ(library.CountOf("TokCommand", TOKCMD_LOGIN), 0);
    EXPECT_EQ(library.CountOf("TokImportCertificate"), 0);
}

TEST_F(Win32Stories, TheTreeListsTheTokenWithItsPicturesAndAClickChoosesAnEntry) {
    Play([&](HWND main) {
        HWND tree = GetDlgItem(main, IDC_TREE);
        auto images = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(ImageList_GetImageCount(images), 4);
        int cx = 0;
        int cy = 0;
        ImageList_GetIconSize(images, &cx, &cy);
        EXPECT_EQ(cx, 32);
        EXPECT_EQ(cy, 32);
        const std::vector<TreeEntry> expected = {
            {L"Alice", 0, 1, 0},
            {L"Alice - Chave P\u00fablica", 2, 2, 1},
            {L"Bob", 0, 1, 0},
        };
        EXPECT_EQ(ReadTree(tree), expected);

        // The first tick enables the tree; a click on an entry makes it the selection.
        ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(tree) != 0; }));
        ASSERT_TRUE(ClickEntry(tree, L"Bob"));
        EXPECT_TRUE(WaitUntil([] { return SelectedLabel() == "Bob"; }));
    });
}

TEST_F(Win32Stories, ALoginWithTheFactoryPinLeadsToThePinChange) {
    Play([&](HWND main) {
        Click(GetDlgItem(main, IDC_CONFIGURE));
        HWND login = WaitForDialog(gui, kLoginCaption);
        ASSERT_NE(login, nullptr);
        EXPECT_TRUE(Checked(login, IDC_USER));
        EXPECT_FALSE(Enabled(login, IDC_SO));
        EXPECT_FALSE(Enabled(login, IDC_NEW_PIN));
        EXPECT_FALSE(Enabled(login, IDC_CONFIRM_PIN));

        HWND pin = GetDlgItem(login, IDC_PIN);
        Type(pin, L"MARIGOLD");
        EXPECT_TRUE(WaitUntil([&] { return GetWindowTextLengthW(pin) == 8; }));
        PressKey(pin, VK_RETURN);
        HWND notice = WaitForDialog(gui, kNoticeCaption);
        ASSERT_NE(notice, nullptr);
        EXPECT_NE(BoxMessage(notice).find(L"(MARIGOLD)"), std::wstring::npos);
        Answer(notice, IDOK);

        // The dialog is in change mode: the box ticked, the new-PIN fields open.
        EXPECT_TRUE(WaitUntil([&] { return Enabled(login, IDC_NEW_PIN) && Enabled(login, IDC_CONFIRM_PIN); }));
        EXPECT_TRUE(Checked(login, IDC_CHANGE_PIN));
        HWND confirm = GetDlgItem(login, IDC_CONFIRM_PIN);
        Type(GetDlgItem(login, IDC_NEW_PIN), L"2468");
        Type(confirm, L"2468");
        EXPECT_TRUE(WaitUntil([&] { return GetWindowTextLengthW(confirm) == 4; }));
        PressKey(confirm, VK_RETURN);

        EXPECT_TRUE(WaitUntil([&] { return FindDialog(gui, kLoginCaption) == nullptr; }));
        EXPECT_EQ(TextOf(GetDlgItem(main, IDC_STATUS)), L"Token autenticado...");
        for (int id : {IDC_IMPORT_CER, IDC_DELETE, IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL, IDC_FORMAT}) {
            EXPECT_TRUE(Enabled(main, id)) << id;
        }
    });
    const std::vector<FakeCall> logins = library.CallsOf("TokCommand", TOKCMD_LOGIN);
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].args, (std::vector<std::string>{"MARIGOLD", ""}));
    const std::vector<FakeCall> changes = library.CallsOf("TokCommand", TOKCMD_CHANGE_PIN);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].args, (std::vector<std::string>{"MARIGOLD", "2468"}));
    EXPECT_EQ(library.token.userPin, "2468");
}

// The picture of the main window on the native backend (for the README): saved beside the
// test program as main-window-windows.bmp.
TEST_F(Win32Stories, TheMainWindowsPictureIsSaved) {
    int colours = 0;
    Play([&](HWND main) {
        HWND tree = GetDlgItem(main, IDC_TREE);
        ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(tree) != 0; }));
        ASSERT_TRUE(ClickEntry(tree, L"Alice"));
        ASSERT_TRUE(WaitUntil([] { return SelectedLabel() == "Alice"; }));
        RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(500);
        colours = SaveWindowPicture(main, "main-window-windows.bmp");
    });
    // Drawn, not blank: the banner, the pictures and the controls' shades.
    EXPECT_GT(colours, 16);
}

}  // namespace
