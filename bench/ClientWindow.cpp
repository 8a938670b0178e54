// SPDX-License-Identifier: Apache-2.0
// Opening and closing the client's main window for the benchmarks.
#include "bench/ClientWindow.h"

#include <QApplication>

#include <stdexcept>

#include "maindialog/MainDialog.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/qt/QtBackend.h"
#include "res/Resources.h"
#include "res/resource.h"
#include "session/ClientSession.h"

namespace {

// Settle's bound on a pass over the event loop; it returns as soon as nothing is left.
constexpr int kSettleLimitMs = 1000;

}  // namespace

ClientWindow::ClientWindow(BackendKind kind, TokenLibrary& library) : m_kind(kind) {
    ResetClientSessionForStart(Settings{});
    SetTokenLibrary(&library);
    if (kind == BackendKind::Headless) {
        m_headless = std::make_unique<headless::HeadlessBackend>(ClientResources());
        SetBackend(m_headless.get());
        m_main = m_headless->OpenDialogForTest(IDD_MAIN, MainDlgProc);
    } else {
        m_qt = std::make_unique<QtBackend>(ClientResources());
        SetBackend(m_qt.get());
        m_main = m_qt->OpenDialogForTest(IDD_MAIN, MainDlgProc);
        QCoreApplication::processEvents();
    }
    if (m_main == nullptr) throw std::runtime_error("the main window does not open");
}

ClientWindow::~ClientWindow() {
    ForgetPin();
    if (m_headless) m_headless->WaitForWorkers();
    m_headless.reset();
    m_qt.reset();
    SetBackend(nullptr);
    SetTokenLibrary(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void ClientWindow::CachePin(const SecretText& pin) {
    const int result =
        TokCommand(TOKCMD_LOGIN, const_cast<char*>(pin.c_str()), static_cast<int>(pin.size()), nullptr, 0, 0, 0);
    if (result != 0) throw std::runtime_error("the token refused the benchmark's PIN");
    CopyText(Session().pin, PIN_SIZE, pin.c_str());
}

void ClientWindow::ForgetCachedPin() { ForgetPin(); }

void ClientWindow::StopProbeTimer() { KillTimer(m_main, ID_PROBE_TIMER); }

void ClientWindow::Settle() {
    // Passes over the loop until one finds nothing to do: the tree's delayed layout runs
    // from a timer and posts the paint it needs, which only a later pass delivers. Timers
    // not yet due (the backend's next paced paint) are not waited for; by then nothing is
    // left for them to paint.
    if (m_qt) QCoreApplication::processEvents(QEventLoop::AllEvents, kSettleLimitMs);
}

void ClientWindow::DropRecords() {
    if (m_headless) m_headless->ClearEvents();
}

TreeCounts ClientWindow::CountTree() const {
    TreeCounts counts;
    const HWND tree = Session().hTree;
    for (HTREEITEM item = TreeView_GetNextItem(tree, nullptr, TVGN_ROOT); item != nullptr;
         item = TreeView_GetNextItem(tree, item, TVGN_NEXT)) {
        ++counts.topLevel;
        for (HTREEITEM child = TreeView_GetNextItem(tree, item, TVGN_CHILD); child != nullptr;
             child = TreeView_GetNextItem(tree, child, TVGN_NEXT)) {
            ++counts.children;
        }
    }
    return counts;
}
