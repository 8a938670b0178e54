// SPDX-License-Identifier: Apache-2.0
// Stand-ins for the names the Windows headers define as macros, as those headers define
// them: what a file that includes them and the platform vocabulary has in force. Every one
// expands to a text other than its own name, so a macro lost on the way through the
// vocabulary's headers shows in StandInExpansions.
#pragma once

// TRUE and FALSE expand to single digits rather than to their own names; both include orders
// compare the stringized expansions with "1" and "0" exactly, so changing either value breaks
// those EXPECT_STREQ checks.
#define TRUE 1
#define FALSE 0
#define WM_CLOSE 0x7FFF
#define WM_NOTIFY 0x7FFF
#define WM_NCLBUTTONDOWN 0x7FFF
#define WM_INITDIALOG 0x7FFF
#define WM_COMMAND 0x7FFF
#define WM_TIMER 0x7FFF
#define WM_MOUSEMOVE 0x7FFF
#define WM_LBUTTONDOWN 0x7FFF
#define WM_LBUTTONUP 0x7FFF
#define WM_APP 0x7FFF
#define HTCAPTION 0x7FFF
#define EM_LIMITTEXT 0x7FFF
#define BM_GETCHECK 0x7FFF
#define BM_SETCHECK 0x7FFF
#define BM_CLICK 0x7FFF
#define BST_UNCHECKED 0x7FFF
#define BST_CHECKED 0x7FFF
#define BN_CLICKED 0x7FFF
#define EN_CHANGE 0x7FFF
#define IDOK 0x7FFF
#define IDCANCEL 0x7FFF
#define IDYES 0x7FFF
#define IDNO 0x7FFF
#define MAKEWPARAM(l, h) StandInMakeWparam(l, h)
#define MAKELPARAM(l, h) StandInMakeLparam(l, h)
#define LOWORD(w) StandInWord(w)
#define HIWORD(w) StandInWord(w)
#define GET_X_LPARAM(l) StandInWord(l)
#define GET_Y_LPARAM(l) StandInWord(l)
#define MB_OK 0x7FFF
#define MB_YESNO 0x7FFF
#define MB_ICONERROR 0x7FFF
#define MB_ICONQUESTION 0x7FFF
#define MB_ICONWARNING 0x7FFF
#define MB_ICONINFORMATION 0x7FFF
#define MB_BUTTONS_MASK 0x7FFF
#define MB_ICON_MASK 0x7FFF
#define NM_DBLCLK 0x7FFF
#define TVN_BEGINLABELEDITA 0x7FFF
#define TVN_ENDLABELEDITA 0x7FFF
#define TVN_BEGINDRAGA 0x7FFF
#define TVN_SINGLEEXPAND 0x7FFF
#define TVN_SELCHANGEDA 0x7FFF
#define TVC_UNKNOWN 0x7FFF
#define TVC_BYMOUSE 0x7FFF
#define TVC_BYKEYBOARD 0x7FFF
#define TVIF_TEXT 0x7FFF
#define TVIF_IMAGE 0x7FFF
#define TVIF_SELECTEDIMAGE 0x7FFF
#define TVGN_ROOT 0x7FFF
#define TVGN_NEXT 0x7FFF
#define TVGN_CHILD 0x7FFF
#define TVGN_FIRSTVISIBLE 0x7FFF
#define TVGN_NEXTVISIBLE 0x7FFF
#define TVGN_DROPHILITE 0x7FFF
#define TVGN_CARET 0x7FFF
#define TVGN_LASTVISIBLE 0x7FFF
#define TVI_ROOT StandInHandle
#define TVI_FIRST StandInHandle
#define TVI_LAST StandInHandle
#define TVSIL_NORMAL 0x7FFF
#define TVHT_NOWHERE 0x7FFF
#define TVHT_ONITEM 0x7FFF
#define ILC_COLOR16 0x7FFF
#define OFN_ALLOWMULTISELECT 0x7FFF
#define OFN_PATHMUSTEXIST 0x7FFF
#define OFN_FILEMUSTEXIST 0x7FFF
// Variadic, so any argument list passes through unchanged: TreeView_HitTest(t, i) expands to
// "StandInTreeViewMacro(t, i)", and the one-argument and two-argument calls both stay valid.
#define TreeView_SetImageList(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_DeleteAllItems(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_InsertItem(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_GetNextItem(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_GetItem(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_SetItem(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_Select(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_EnsureVisible(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_GetEditControl(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_CreateDragImage(...) StandInTreeViewMacro(__VA_ARGS__)
#define TreeView_HitTest(...) StandInTreeViewMacro(__VA_ARGS__)
// Function names that map to a suffixed variant expand to another identifier. MessageBoxA is not
// among them, so a global function of that name can still be declared and called in a file that
// includes this header.
#define DialogBoxParam DialogBoxParamW
#define MessageBox MessageBoxW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define SendMessage SendMessageW
#define SendDlgItemMessage SendDlgItemMessageW
#define PostMessage PostMessageW
#define LoadBitmap LoadBitmapW
#define GetOpenFileName GetOpenFileNameW
#define GetModuleFileName GetModuleFileNameW
#define GetPrivateProfileString GetPrivateProfileStringW
// Type names get the same treatment: each expands to a different identifier, so a struct name the
// vocabulary uses must not collide with these while the macros are in force.
#define TVITEM TVITEMW
#define TVINSERTSTRUCT TVINSERTSTRUCTW
#define NMTREEVIEW NMTREEVIEWW
#define NMTVDISPINFO NMTVDISPINFOW
#define OPENFILENAME OPENFILENAMEW

// Each object-like stand-in's name beside its expansion.
#define KELDAR_STAND_IN_TEXT(name) #name
// Two levels are needed: the # in KELDAR_STAND_IN_TEXT stringizes its argument as written, while
// passing through this macro first expands the argument, so KELDAR_STAND_IN_EXPANSION(TRUE) yields
// "1" while TRUE is defined and "TRUE" once it is not.
#define KELDAR_STAND_IN_EXPANSION(name) KELDAR_STAND_IN_TEXT(name)
struct StandInExpansion {
    const char* name;
    const char* expansion;
};
// #name is stringized without expansion, while the second field goes through
// KELDAR_STAND_IN_EXPANSION; for a name that is no longer a macro the two texts are equal, which
// StillExpands reports as lost.
#define KELDAR_STAND_IN(name) \
    StandInExpansion { #name, KELDAR_STAND_IN_EXPANSION(name) }
// A bare comma-separated list of initialisers rather than an expression, so it can be spliced into
// a braced list, as in the range-for in Win32NamesTest, together with
// KELDAR_FUNCTION_LIKE_STAND_INS. Because each entry is expanded where it is used, it captures the
// macros in force at that point, not at this definition.
#define KELDAR_STAND_IN_EXPANSIONS                                                                                     \
    KELDAR_STAND_IN(TRUE), KELDAR_STAND_IN(FALSE), KELDAR_STAND_IN(WM_CLOSE), KELDAR_STAND_IN(WM_NOTIFY),              \
        KELDAR_STAND_IN(WM_NCLBUTTONDOWN), KELDAR_STAND_IN(WM_INITDIALOG), KELDAR_STAND_IN(WM_COMMAND),                \
        KELDAR_STAND_IN(WM_TIMER), KELDAR_STAND_IN(WM_MOUSEMOVE), KELDAR_STAND_IN(WM_LBUTTONDOWN),                     \
        KELDAR_STAND_IN(WM_LBUTTONUP), KELDAR_STAND_IN(WM_APP), KELDAR_STAND_IN(HTCAPTION),                            \
        KELDAR_STAND_IN(EM_LIMITTEXT), KELDAR_STAND_IN(BM_GETCHECK), KELDAR_STAND_IN(BM_SETCHECK),                     \
        KELDAR_STAND_IN(BM_CLICK), KELDAR_STAND_IN(BST_UNCHECKED), KELDAR_STAND_IN(BST_CHECKED),                       \
        KELDAR_STAND_IN(BN_CLICKED), KELDAR_STAND_IN(EN_CHANGE), KELDAR_STAND_IN(IDOK), KELDAR_STAND_IN(IDCANCEL),     \
        KELDAR_STAND_IN(IDYES), KELDAR_STAND_IN(IDNO), KELDAR_STAND_IN(MB_OK), KELDAR_STAND_IN(MB_YESNO),              \
        KELDAR_STAND_IN(MB_ICONERROR), KELDAR_STAND_IN(MB_ICONQUESTION), KELDAR_STAND_IN(MB_ICONWARNING),              \
        KELDAR_STAND_IN(MB_ICONINFORMATION), KELDAR_STAND_IN(MB_BUTTONS_MASK), KELDAR_STAND_IN(MB_ICON_MASK),          \
        KELDAR_STAND_IN(NM_DBLCLK), KELDAR_STAND_IN(TVN_BEGINLABELEDITA), KELDAR_STAND_IN(TVN_ENDLABELEDITA),          \
        KELDAR_STAND_IN(TVN_BEGINDRAGA), KELDAR_STAND_IN(TVN_SINGLEEXPAND), KELDAR_STAND_IN(TVN_SELCHANGEDA),          \
        KELDAR_STAND_IN(TVC_UNKNOWN), KELDAR_STAND_IN(TVC_BYMOUSE), KELDAR_STAND_IN(TVC_BYKEYBOARD),                   \
        KELDAR_STAND_IN(TVIF_TEXT), KELDAR_STAND_IN(TVIF_IMAGE), KELDAR_STAND_IN(TVIF_SELECTEDIMAGE),                  \
        KELDAR_STAND_IN(TVGN_ROOT), KELDAR_STAND_IN(TVGN_NEXT), KELDAR_STAND_IN(TVGN_CHILD),                           \
        KELDAR_STAND_IN(TVGN_FIRSTVISIBLE), KELDAR_STAND_IN(TVGN_NEXTVISIBLE), KELDAR_STAND_IN(TVGN_DROPHILITE),       \
        KELDAR_STAND_IN(TVGN_CARET), KELDAR_STAND_IN(TVGN_LASTVISIBLE), KELDAR_STAND_IN(TVI_ROOT),                     \
        KELDAR_STAND_IN(TVI_FIRST), KELDAR_STAND_IN(TVI_LAST), KELDAR_STAND_IN(TVSIL_NORMAL),                          \
        KELDAR_STAND_IN(TVHT_NOWHERE), KELDAR_STAND_IN(TVHT_ONITEM), KELDAR_STAND_IN(ILC_COLOR16),                     \
        KELDAR_STAND_IN(OFN_ALLOWMULTISELECT), KELDAR_STAND_IN(OFN_PATHMUSTEXIST), KELDAR_STAND_IN(OFN_FILEMUSTEXIST), \
        KELDAR_STAND_IN(DialogBoxParam), KELDAR_STAND_IN(MessageBox), KELDAR_STAND_IN(SetDlgItemText),                 \
        KELDAR_STAND_IN(GetDlgItemText), KELDAR_STAND_IN(SetWindowText), KELDAR_STAND_IN(GetWindowText),               \
        KELDAR_STAND_IN(SendMessage), KELDAR_STAND_IN(SendDlgItemMessage), KELDAR_STAND_IN(PostMessage),               \
        KELDAR_STAND_IN(LoadBitmap), KELDAR_STAND_IN(GetOpenFileName), KELDAR_STAND_IN(GetModuleFileName),             \
        KELDAR_STAND_IN(GetPrivateProfileString), KELDAR_STAND_IN(TVITEM), KELDAR_STAND_IN(TVINSERTSTRUCT),            \
        KELDAR_STAND_IN(NMTREEVIEW), KELDAR_STAND_IN(NMTVDISPINFO), KELDAR_STAND_IN(OPENFILENAME)
// The function-like stand-ins, each called once.
#define KELDAR_FUNCTION_LIKE_STAND_INS                                                                           \
    StandInExpansion{"MAKEWPARAM", KELDAR_STAND_IN_EXPANSION(MAKEWPARAM(1, 2))},                                 \
        StandInExpansion{"MAKELPARAM", KELDAR_STAND_IN_EXPANSION(MAKELPARAM(1, 2))},                             \
        StandInExpansion{"LOWORD", KELDAR_STAND_IN_EXPANSION(LOWORD(1))},                                        \
        StandInExpansion{"HIWORD", KELDAR_STAND_IN_EXPANSION(HIWORD(1))},                                        \
        StandInExpansion{"GET_X_LPARAM", KELDAR_STAND_IN_EXPANSION(GET_X_LPARAM(1))},                            \
        StandInExpansion{"GET_Y_LPARAM", KELDAR_STAND_IN_EXPANSION(GET_Y_LPARAM(1))},                            \
        StandInExpansion{"TreeView_SetImageList", KELDAR_STAND_IN_EXPANSION(TreeView_SetImageList(1, 2))},       \
        StandInExpansion{"TreeView_DeleteAllItems", KELDAR_STAND_IN_EXPANSION(TreeView_DeleteAllItems(1, 2))},   \
        StandInExpansion{"TreeView_InsertItem", KELDAR_STAND_IN_EXPANSION(TreeView_InsertItem(1, 2))},           \
        StandInExpansion{"TreeView_GetNextItem", KELDAR_STAND_IN_EXPANSION(TreeView_GetNextItem(1, 2))},         \
        StandInExpansion{"TreeView_GetItem", KELDAR_STAND_IN_EXPANSION(TreeView_GetItem(1, 2))},                 \
        StandInExpansion{"TreeView_SetItem", KELDAR_STAND_IN_EXPANSION(TreeView_SetItem(1, 2))},                 \
        StandInExpansion{"TreeView_Select", KELDAR_STAND_IN_EXPANSION(TreeView_Select(1, 2))},                   \
        StandInExpansion{"TreeView_EnsureVisible", KELDAR_STAND_IN_EXPANSION(TreeView_EnsureVisible(1, 2))},     \
        StandInExpansion{"TreeView_GetEditControl", KELDAR_STAND_IN_EXPANSION(TreeView_GetEditControl(1, 2))},   \
        StandInExpansion{"TreeView_CreateDragImage", KELDAR_STAND_IN_EXPANSION(TreeView_CreateDragImage(1, 2))}, \
        StandInExpansion {                                                                                       \
        "TreeView_HitTest", KELDAR_STAND_IN_EXPANSION(TreeView_HitTest(1, 2))                                    \
    }
