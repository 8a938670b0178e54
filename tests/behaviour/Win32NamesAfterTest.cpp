// SPDX-License-Identifier: Apache-2.0
// The other include order: the platform vocabulary first, the Windows headers' names after
// it. Both sets must live side by side in the one file.
#define KELDAR_WIN32_QUALIFIED
#include "platform/Backend.h"

#include "tests/behaviour/Win32StandInMacros.h"

typedef void* HWND;
typedef int BOOL;
struct POINT {
    long x;
    long y;
};
int MessageBoxA(void* owner, const char* text, const char* caption, unsigned type);

#include <gtest/gtest.h>

#include <type_traits>

namespace {

TEST(Win32Names, TheWindowsNamesCanFollowTheVocabulary) {
    static_assert(std::is_same_v<::HWND, void*> && !std::is_same_v<::HWND, win32::HWND>);
    static_assert(sizeof(::POINT) == 2 * sizeof(long) && sizeof(win32::POINT) == 8);
    EXPECT_STREQ(KELDAR_STAND_IN_EXPANSION(TRUE), "1");
    EXPECT_STREQ(KELDAR_STAND_IN_EXPANSION(TreeView_HitTest(t, i)), "StandInTreeViewMacro(t, i)");
}

}  // namespace
