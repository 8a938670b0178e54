// SPDX-License-Identifier: Apache-2.0
// Threads in the headless backend: real worker threads, messages posted from any thread,
// and the requests workers hand to the window's thread (message boxes, the viewer). All
// of them wait in one inbox and run on the test's thread, in the order they came, when
// the test dispatches (RunPending, AdvanceTime, WaitForWorkers).
#include <system_error>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

BOOL HeadlessBackend::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) return FALSE;
    m_impl->Record("post " + std::to_string(message));
    Impl* impl = m_impl.get();
    impl->Post([impl, window, message, wParam, lParam] {
        // A window destroyed meanwhile drops the message.
        impl->Deliver(impl->LiveDialog(window), message, wParam, lParam);
    });
    return TRUE;
}

BOOL HeadlessBackend::CreateThread(THREADPROC proc, void* parameter) {
    if (proc == nullptr) return FALSE;
    if (m_impl->m_failNextThread.exchange(false)) return FALSE;
    Impl* impl = m_impl.get();
    std::lock_guard<std::mutex> lock(impl->m_inboxMutex);
    if (impl->m_shuttingDown) return FALSE;
    try {
        impl->m_workers.emplace_back([impl, proc, parameter] {
            try {
                proc(parameter);
            } catch (...) {
                ReportScriptFailure("a worker thread ended with an exception");
            }
            {
                std::lock_guard<std::mutex> done(impl->m_inboxMutex);
                --impl->m_runningWorkers;
            }
            impl->m_inboxChanged.notify_all();
        });
    } catch (const std::system_error&) {
        return FALSE;
    }
    ++impl->m_runningWorkers;
    return TRUE;
}

void HeadlessBackend::RunPending() {
    if (!m_impl->RequireTestThread("RunPending")) return;
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(m_impl->m_inboxMutex);
            if (m_impl->m_inbox.empty()) return;
            next = std::move(m_impl->m_inbox.front());
            m_impl->m_inbox.pop_front();
        }
        next();
    }
}

void HeadlessBackend::WaitForWorkers() {
    if (!m_impl->RequireTestThread("WaitForWorkers")) return;
    for (;;) {
        RunPending();
        std::vector<std::thread> ended;
        {
            std::unique_lock<std::mutex> lock(m_impl->m_inboxMutex);
            m_impl->m_inboxChanged.wait(lock,
                                        [this] { return !m_impl->m_inbox.empty() || m_impl->m_runningWorkers == 0; });
            if (!m_impl->m_inbox.empty()) continue;
            ended.swap(m_impl->m_workers);
        }
        for (std::thread& worker : ended) worker.join();
        std::lock_guard<std::mutex> lock(m_impl->m_inboxMutex);
        if (m_impl->m_workers.empty() && m_impl->m_inbox.empty() && m_impl->m_runningWorkers == 0) return;
    }
}

}  // namespace headless
