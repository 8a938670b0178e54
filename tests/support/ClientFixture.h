// SPDX-License-Identifier: Apache-2.0
// The ladder of fixtures for behaviour tests: the client on the headless backend with
// the scripted token library. `ClientTest` starts from zero; `Start()` opens the main
// window (its first probe and rebuild run); `StartLoggedIn()` also logs in through the
// login dialog as a person would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "maindialog/MainDialog.h"
#include "platform/headless/HeadlessBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "tests/support/FakeTokenLibrary.h"

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the main window: WM_INITDIALOG runs the first probe and rebuild.
    HWND Start();
    // Start(), then log in with `pin` (not a factory PIN) through "&Configurar".
    HWND StartLoggedIn(const std::string& pin = "1234");
    // Logs in through the dialog on an open window.
    void LogIn(const std::string& pin);

    ClientSession& S() { return Session(); }
    HWND Tree() { return Session().hTree; }
    std::vector<headless::TreeEntry> TreeEntries() { return ui.Tree(Session().hTree); }
    // The tree as lines: two spaces of indent per level, then the text.
    std::vector<std::string> TreeLines();
    std::string Status() { return ui.Text(main, IDC_STATUS); }
    bool Enabled(int id) { return ui.Enabled(main, id); }
    std::optional<UINT> Timer() { return ui.TimerPeriod(main, ID_PROBE_TIMER); }
    // Message boxes shown since the last call (text and caption), and clears the list.
    std::vector<headless::MessageBoxRecord> NewBoxes();
    // Clicks a top-level tree entry by its text (TVN_SINGLEEXPAND).
    void ClickEntry(const std::string& text);
    // The library calls so far, condensed: "probe" (TOKCMD_GET_INFO), "rebuild" (the first
    // TokNextCertificate of each rebuild; the enumerators' other calls are left out), the
    // other TokCommand operations by name ("initialize", "change-pin", "set-label",
    // "login"), and every other call by its function name.
    std::vector<std::string> CallTrace();

    headless::HeadlessBackend ui{ClientResources()};
    FakeTokenLibrary lib;
    Settings settings;
    HWND main = nullptr;

private:
    size_t m_boxesSeen = 0;
};

using Lines = std::vector<std::string>;

inline bool Contains(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A message box as a person sees it: text, caption, icon and buttons.
struct Box {
    std::string text;
    std::string caption;
    UINT type;
    bool operator==(const Box&) const = default;
};

inline std::vector<Box> Simplified(const std::vector<headless::MessageBoxRecord>& boxes) {
    std::vector<Box> out;
    for (const auto& b : boxes) out.push_back({b.text, b.caption, b.type});
    return out;
}

// The seven command buttons, in the order the reset disables them.
inline const std::vector<int> kCommandButtons = {IDC_IMPORT_CER, IDC_DELETE,    IDC_IMPORT_PKCS12, IDC_MODIFY_LABEL,
                                                 IDC_FORMAT,     IDC_CONFIGURE, IDC_VIEW};
