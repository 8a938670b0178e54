// SPDX-License-Identifier: Apache-2.0
// The headless backend's state and the helpers its services share: the window models,
// the scripted user's queues, the virtual clock and its timers, the inbox that other
// threads post to, and the recorder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ApplicationResources.h"
#include "platform/headless/HeadlessBackend.h"
#include "platform/headless/HeadlessModel.h"

namespace headless {

// Reports a mistake of a test script (a dialog left open, a question nobody answered,
// a control touched from a worker) as a failure of the running test.
void ReportScriptFailure(const std::string& what);

struct Timer {
    Window* window = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    std::uint64_t due = 0;
    std::uint64_t order = 0;  // arming order, for timers due at the same moment
};

// Keeps an owner window disabled while a modal window it owns is open.
class OwnerDisabled {
public:
    explicit OwnerDisabled(Window* owner) : m_owner(owner) {
        if (m_owner != nullptr) ++m_owner->modalDisables;
    }
    ~OwnerDisabled() {
        if (m_owner != nullptr) --m_owner->modalDisables;
    }
    OwnerDisabled(const OwnerDisabled&) = delete;
    OwnerDisabled& operator=(const OwnerDisabled&) = delete;

private:
    Window* m_owner;
};

}  // namespace headless

struct headless::HeadlessBackend::Impl {
    explicit Impl(const ApplicationResources& resources);

    // ---- threads ----
    bool OnTestThread() const { return std::this_thread::get_id() == m_testThread; }
    // False (and a test failure) when a window service is called from a worker.
    bool RequireTestThread(const char* service) const;
    // Runs `work` on the test thread (at its next RunPending) and waits for its result;
    // `fallback` when the backend goes away first or the work ends with an exception.
    template <typename R>
    R AskTestThread(std::function<R()> work, R fallback);
    void Post(std::function<void()> work);

    // ---- windows ----
    static Window* AsWindow(HWND handle);
    Window* LiveWindow(HWND handle) const;
    Window* LiveDialog(HWND handle) const;
    Window* LiveControl(HWND handle) const;
    Window* LiveTree(HWND handle) const;
    static Window* Control(const Window* dialog, int id);
    // A dialog a person can act on: open, not ended, enabled and not under a modal window.
    static bool Usable(const Window* dialog);
    static bool Effective(const Window* window);  // enabled, and its dialog usable

    Window* BuildDialog(const DialogTemplate& dialogTemplate, DLGPROC proc);
    // Builds the window and records it as open.
    Window* OpenDialog(const DialogTemplate& dialogTemplate, DLGPROC proc, bool hasLoop);
    // Sends WM_INITDIALOG and places the focus as the dialog manager does.
    void InitDialog(Window* dialog, LPARAM init);
    void EndDialog(Window* dialog, INT_PTR result);
    void DestroyDialog(Window* dialog);
    void ReleaseWindow(Window* window);
    void RestoreFocus(Window* previous);

    INT_PTR Deliver(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void Command(Window* dialog, int id, unsigned code, Window* from);
    void PressButton(Window* button);  // a click on an enabled button
    void SetControlText(Window* control, const char* text);

    // ---- message boxes ----
    int ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type, bool fromWorker);

    // ---- trees ----
    TreeItem* LiveItem(const Window* tree, HTREEITEM handle) const;
    static TreeItem* NextVisible(const TreeItem* item);
    static TreeItem* LastVisible(const TreeModel& tree);
    void ClearTree(Window* tree);

    // ---- recorder ----
    void Record(std::string line);

    std::thread::id m_testThread;

    HandlePool<Window> m_windows{4096};
    HandlePool<TreeItem> m_items{1u << 16};
    HandlePool<ImageList> m_lists{1024};
    HandlePool<Bitmap> m_bitmaps{1024};

    Window* m_main = nullptr;
    std::vector<Window*> m_open;  // open dialogs, in opening order
    Window* m_focus = nullptr;
    Window* m_capture = nullptr;
    int m_cursorCount = 0;
    int m_windowMoves = 0;
    int m_updates = 0;
    int m_rowHeight = 36;

    bool m_dragBegun = false;
    bool m_dragShown = false;
    POINT m_dragAt{};

    std::deque<std::pair<int, DialogScript>> m_dialogScripts;
    std::deque<BoxScript> m_boxScripts;
    std::deque<FileDialogScript> m_fileScripts;
    std::vector<MessageBoxRecord> m_boxes;

    std::uint64_t m_now = 0;
    std::uint64_t m_timerOrder = 0;
    std::vector<Timer> m_timers;

    // Shared with workers, under m_inboxMutex.
    std::mutex m_inboxMutex;
    std::condition_variable m_inboxChanged;
    std::deque<std::function<void()>> m_inbox;
    std::vector<std::thread> m_workers;
    int m_runningWorkers = 0;
    bool m_shuttingDown = false;
    std::atomic<bool> m_failNextThread{false};

    const ApplicationResources m_resources;  // the templates and pictures by id
    std::string m_modulePath;                // what GetModuleFileNameA answers: /opt/<program>/<program> until set
    std::atomic<int> m_viewerResult{0};
    std::atomic<bool> m_viewerResultForced{false};
    std::function<void()> m_viewerOpen;
    std::vector<std::vector<std::uint8_t>> m_certificates;
    std::vector<CertificateDetails> m_viewerDetails;
    std::optional<int> m_exitCode;

    mutable std::mutex m_eventsMutex;
    std::vector<std::string> m_events;
};

template <typename R>
R headless::HeadlessBackend::Impl::AskTestThread(std::function<R()> work, R fallback) {
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        if (m_shuttingDown) return fallback;
        // A request dropped unrun (the backend going away) or ended by an exception
        // destroys the promise unset: the worker then sees a broken promise.
        m_inbox.push_back([promise, work = std::move(work)] { promise->set_value(work()); });
    }
    m_inboxChanged.notify_all();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return fallback;
    }
}

namespace headless {
using Impl = HeadlessBackend::Impl;
}  // namespace headless
