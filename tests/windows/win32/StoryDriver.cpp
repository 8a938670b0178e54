// SPDX-License-Identifier: Apache-2.0
// The second thread's hands and eyes on the GUI thread's windows.
#include "StoryDriver.h"

#include <chrono>
#include <thread>

namespace story {
namespace {

// With caption null, every visible top-level window is collected. Otherwise only dialogs of class
// "#32770" whose text equals *caption are collected, in enumeration order.
struct Search {
    const std::wstring* caption = nullptr;
    std::vector<HWND> found;
};

// Always returns TRUE so the enumeration visits every window of the thread.
BOOL CALLBACK CollectVisible(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    if (search->caption == nullptr || (ClassOf(window) == L"#32770" && TextOf(window) == *search->caption)) {
        search->found.push_back(window);
    }
    return TRUE;
}

// EnumChildWindows also reaches grandchildren, so statics nested deeper in a box are collected
// too.
BOOL CALLBACK CollectStatics(HWND window, LPARAM context) {
    auto* found = reinterpret_cast<std::vector<HWND>*>(context);
    if (ClassOf(window) == L"Static") found->push_back(window);
    return TRUE;
}

}  // namespace

// done() is checked before the deadline, so it runs at least once even with a zero timeout. It is
// polled every 20 ms, and a condition that becomes true after the last sleep still counts.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Several matching dialogs give the first one enumerated; none gives nullptr.
HWND FindDialog(DWORD thread, const std::wstring& caption) {
    Search search;
    search.caption = &caption;
    EnumThreadWindows(thread, CollectVisible, reinterpret_cast<LPARAM>(&search));
    return search.found.empty() ? nullptr : search.found.front();
}

HWND WaitForDialog(DWORD thread, const std::wstring& caption, DWORD timeoutMs) {
    HWND found = nullptr;
    // The lambda keeps the last lookup, so a timeout leaves found as nullptr.
    WaitUntil([&] { return (found = FindDialog(thread, caption)) != nullptr; }, timeoutMs);
    return found;
}

std::vector<HWND> VisibleWindows(DWORD thread) {
    Search search;
    EnumThreadWindows(thread, CollectVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    GetWindowTextW(window, text, 1024);
    return text;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Ties keep the first static found; a box without statics gives an empty string.
std::wstring BoxMessage(HWND box) {
    std::vector<HWND> statics;
    EnumChildWindows(box, CollectStatics, reinterpret_cast<LPARAM>(&statics));
    std::wstring longest;
    for (HWND control : statics) {
        std::wstring text = TextOf(control);
        if (text.size() > longest.size()) longest = text;
    }
    return longest;
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void Type(HWND edit, const std::wstring& text) {
    // An lParam of 1 is a repeat count of one for each character.
    for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
}

void PressKey(HWND target, UINT virtualKey) {
    PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
    // 0xC0000001 sets the previous-state and transition bits that mark a key-up, with a repeat
    // count of one.
    PostMessageW(target, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
}

void PressAltLetter(HWND target, wchar_t letter) {
    // Bit 29 is the context code for a held Alt, which is how WM_SYSCHAR carries a mnemonic to the
    // dialog manager.
    constexpr LPARAM kAltDown = 1 << 29;
    PostMessageW(target, WM_SYSCHAR, letter, kAltDown | 1);
}

// With lParam 0, the WM_COMMAND carries only the id, with no control handle.
void Answer(HWND dialog, int id) { PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0); }

// Each pass posts both answers to every visible window except main, sleeps 100 ms, and looks
// again. It stops once only main is left or kPatienceMs runs out. A null main closes everything.
void CloseAllBut(DWORD thread, HWND main) {
    WaitUntil(
        [&] {
            bool open = false;
            for (HWND window : VisibleWindows(thread)) {
                if (window == main) continue;
                open = true;
                // IDNO ends a question, IDCANCEL any other box and the client's dialogs.
                Answer(window, IDNO);
                Answer(window, IDCANCEL);
            }
            if (open) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return !open;
        },
        kPatienceMs);
}

RECT RectInDialog(HWND dialog, HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // A count of 2 maps both corners, left/top and right/bottom, from screen coordinates into the
    // dialog's client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT DialogUnitsToPixels(HWND dialog, int x, int y, int cx, int cy) {
    // The dialog manager converts a position and a size each on its own, so the far edge
    // is the converted position plus the converted size.
    RECT units{x, y, cx, cy};
    // The RECT carries x, y, cx and cy in its four fields rather than two corners.
    MapDialogRect(dialog, &units);
    return RECT{units.left, units.top, units.left + units.right, units.top + units.bottom};
}

}  // namespace story
