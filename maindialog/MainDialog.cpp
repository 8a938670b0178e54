// SPDX-License-Identifier: Apache-2.0
// The main window's procedure: the one dispatcher of the main window. It initialises the
// window, routes button commands to the commands, tree notifications and drag mouse
// messages to the repository view, the timer tick to the probe, and ends the process
// when the window is closed. It answers FALSE to every message.
#include "maindialog/MainDialog.h"

#include "commands/Commands.h"
#include "presence/PresenceMonitor.h"
#include "repository/Repository.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "session/InstalledLibrary.h"

namespace {

void AddBitmap(int bitmapId) {
    ClientSession& s = Session();
    HBITMAP bitmap = LoadBitmapA(s.hInstance, bitmapId);
    ImageList_Add(s.hImageList, bitmap, nullptr);
    DeleteObject(bitmap);
}

void InsertPlaceholderEntry() {
    ClientSession& s = Session();
    TVINSERTSTRUCTA record{};
    record.hParent = nullptr;
    record.hInsertAfter = TVI_ROOT;
    record.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    record.item.pszText = const_cast<char*>(NO_CERTIFICATE_TEXT);
    record.item.iImage = 0;
    record.item.iSelectedImage = 1;
    s.cursorItem = TreeView_InsertItem(s.hTree, &record);
}

void InitMainWindow(HWND dialog) {
    ClientSession& s = Session();
    s.hMainDlg = dialog;
    InitCommonControls();
    s.hTree = GetDlgItem(dialog, IDC_TREE);
    s.hImageList = ImageList_Create(32, 32, ILC_COLOR16, 4, 10);
    AddBitmap(IDB_TREE_IMAGES);
    TreeView_SetImageList(s.hTree, s.hImageList, TVSIL_NORMAL);
    AddBitmap(IDB_PUBLIC_KEY);
    AddBitmap(IDB_PRIVATE_KEY);
    TreeView_DeleteAllItems(s.hTree);
    InsertPlaceholderEntry();
    ProbeToken();
    RefreshRepository();
    // The first focus is on "&Configurar", the login a person starts with, so the first
    // Enter opens it instead of asking to view a certificate nobody has chosen yet.
    HWND configure = GetDlgItem(dialog, IDC_CONFIGURE);
    if (IsWindowEnabled(configure)) SetFocus(configure);
}

void OnCommand(HWND dialog, WPARAM wParam) {
    int id = static_cast<int>(LOWORD(wParam));
    if (id < IDC_VIEW || id > IDC_CONFIGURE || id == IDC_UNUSED_1064) return;
    KillTimer(dialog, ID_PROBE_TIMER);
    switch (id) {
        case IDC_VIEW:
            ViewCertificateCommand();
            break;
        case IDC_IMPORT_CER:
            ImportCertificateCommand(dialog);
            break;
        case IDC_IMPORT_PKCS12:
            ImportPkcs12Command(dialog);
            break;
        case IDC_DELETE:
            DeleteCertificateCommand();
            break;
        case IDC_FORMAT:
            FormatCommand();
            break;
        case IDC_MODIFY_LABEL:
            ModifyLabelCommand();
            break;
        case IDC_CONFIGURE:
            LoginCommand();
            break;
        default:
            break;
    }
}

void OnTimer(HWND dialog) {
    KillTimer(dialog, ID_PROBE_TIMER);
    ProbeToken();
}

// A press on an empty spot of the window moves it, as if its caption had been grabbed.
void BeginWindowMove(HWND dialog) {
    ReleaseCapture();
    SendMessageA(dialog, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void OnViewDone() {
    ProbeToken();
    RefreshRepository();
}

// The process ends without unwinding, so the secrets are wiped and the module finalised
// (its sessions closed, a token's login ended) here first.
[[noreturn]] void CloseMainWindow(HWND dialog) {
    EndDialog(dialog, 0);
    ForgetSessionSecrets();
    ReleaseTokenLibrary();
    ExitProcess(1);
}

}  // namespace

INT_PTR MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            InitMainWindow(dialog);
            break;
        case WM_COMMAND:
            OnCommand(dialog, wParam);
            break;
        case WM_TIMER:
            OnTimer(dialog);
            break;
        case WM_NOTIFY:
            OnTreeNotify(reinterpret_cast<const NMHDR*>(lParam));
            break;
        case WM_MOUSEMOVE:
            OnDragMouseMove(lParam);
            break;
        case WM_LBUTTONUP:
            OnDragButtonUp();
            break;
        case WM_LBUTTONDOWN:
            BeginWindowMove(dialog);
            break;
        case WM_APP_VIEW_DONE:
            OnViewDone();
            break;
        case WM_CLOSE:
            CloseMainWindow(dialog);
        default:
            break;
    }
    return FALSE;
}

int KeldarMain(HINSTANCE instance) {
    Session().hInstance = instance;
    DialogBoxParamA(instance, IDD_MAIN, nullptr, MainDlgProc, 0);
    return 0;
}
