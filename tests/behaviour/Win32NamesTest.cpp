// SPDX-License-Identifier: Apache-2.0
// The platform vocabulary in a file that already has the Windows headers' names: their
// macros, their handle types and their functions, all global. The vocabulary must read
// without touching them, leave every macro as it found it, and keep its own values under
// win32::.
#include "tests/behaviour/Win32StandInMacros.h"

// The Windows headers' own types and functions, as global names.
typedef void* HWND;
typedef unsigned int UINT;
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);
int MessageBoxA(void*, const char*, const char*, unsigned) { return 4242; }

#define KELDAR_WIN32_QUALIFIED
#include "platform/Backend.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

bool StillExpands(const StandInExpansion& standIn) {
    const std::string name = standIn.name;
    const std::string expansion = standIn.expansion;
    return expansion != name && expansion.rfind(name + "(", 0) != 0;
}

TEST(Win32Names, EveryWindowsMacroIsIntactAfterTheVocabulary) {
    for (const StandInExpansion& standIn : {KELDAR_STAND_IN_EXPANSIONS, KELDAR_FUNCTION_LIKE_STAND_INS})
        EXPECT_TRUE(StillExpands(standIn)) << standIn.name << " was lost: " << standIn.expansion;
    EXPECT_STREQ(KELDAR_STAND_IN_EXPANSION(TRUE), "1");
    EXPECT_STREQ(KELDAR_STAND_IN_EXPANSION(WM_COMMAND), "0x7FFF");
    EXPECT_STREQ(KELDAR_STAND_IN_EXPANSION(TreeView_InsertItem(tree, &insert)), "StandInTreeViewMacro(tree, &insert)");
}

TEST(Win32Names, GlobalTypesAndFunctionsStayTheWindowsOnes) {
    static_assert(std::is_same_v<::HWND, void*>);
    static_assert(!std::is_same_v<::HWND, win32::HWND>);
    static_assert(std::is_same_v<win32::HWND, win32::PlatformWindow*>);
    EXPECT_EQ(::MessageBoxA(nullptr, "", "", 0), 4242);
    static_assert(
        std::is_same_v<decltype(&win32::MessageBoxA), int (*)(win32::HWND, const char*, const char*, win32::UINT)>);
}

// Ours, named where the macros are hidden again.
#include "platform/Win32MacrosSave.h"
TEST(Win32Names, TheVocabularyKeepsItsValuesUnderItsNamespace) {
    static_assert(win32::TRUE == 1 && win32::FALSE == 0);
    static_assert(win32::WM_COMMAND == 0x0111 && win32::WM_NOTIFY == 0x004E && win32::WM_APP == 0x8000);
    static_assert(win32::IDOK == 1 && win32::IDCANCEL == 2 && win32::MB_YESNO == 4);
    static_assert(win32::TVN_SELCHANGEDA == -402 && win32::NM_DBLCLK == -3);
    static_assert(win32::MAKEWPARAM(0x1234, 0x0300) == 0x03001234u);
    static_assert(win32::LOWORD(0x03001234u) == 0x1234 && win32::HIWORD(0x03001234u) == 0x0300);
    static_assert(win32::GET_X_LPARAM(win32::MAKELPARAM(-5, 7)) == -5);
    static_assert(win32::GET_Y_LPARAM(win32::MAKELPARAM(-5, 7)) == 7);
    EXPECT_NE(win32::TVI_ROOT, win32::TVI_LAST);
    static_assert(std::is_same_v<decltype(&win32::TreeView_InsertItem),
                                 win32::HTREEITEM (*)(win32::HWND, const win32::TVINSERTSTRUCTA*)>);
}
#include "platform/Win32MacrosRestore.h"

TEST(Win32Names, HidingThemAgainForALineGivesThemBack) {
    EXPECT_STREQ(KELDAR_STAND_IN_EXPANSION(FALSE), "0");
    EXPECT_STREQ(KELDAR_STAND_IN_EXPANSION(LOWORD(x)), "StandInWord(x)");
}

}  // namespace
