// SPDX-License-Identifier: Apache-2.0
// The virtual clock of the headless backend and its window timers. A timer is (window,
// id); arming it again replaces its period. Time moves only when a test advances it
// (ticks fire on the way, each as WM_TIMER through the loop, never inside a handler that
// is running) or when the window's thread sleeps (nothing is dispatched then).
#include <algorithm>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

namespace {

// The shortest period a window timer runs with.
constexpr UINT kMinimumPeriod = 10;

}  // namespace

UINT_PTR HeadlessBackend::SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
    if (!m_impl->RequireTestThread("SetTimer")) return 0;
    Window* dialog = m_impl->LiveDialog(window);
    if (dialog == nullptr) return 0;
    m_impl->Record("timer " + std::to_string(id) + " set " + std::to_string(milliseconds));
    UINT period = std::max(milliseconds, kMinimumPeriod);
    for (Timer& timer : m_impl->m_timers) {
        if (timer.window == dialog && timer.id == id) {
            timer.period = period;
            timer.due = m_impl->m_now + period;
            return id != 0 ? id : 1;
        }
    }
    m_impl->m_timers.push_back(Timer{dialog, id, period, m_impl->m_now + period, ++m_impl->m_timerOrder});
    return id != 0 ? id : 1;
}

BOOL HeadlessBackend::KillTimer(HWND window, UINT_PTR id) {
    if (!m_impl->RequireTestThread("KillTimer")) return FALSE;
    Window* dialog = m_impl->LiveDialog(window);
    if (dialog == nullptr) return FALSE;
    m_impl->Record("timer " + std::to_string(id) + " kill");
    auto& timers = m_impl->m_timers;
    auto found = std::find_if(timers.begin(), timers.end(),
                              [dialog, id](const Timer& t) { return t.window == dialog && t.id == id; });
    if (found == timers.end()) return FALSE;
    timers.erase(found);
    return TRUE;
}

void HeadlessBackend::AdvanceTime(DWORD milliseconds) {
    if (!m_impl->RequireTestThread("AdvanceTime")) return;
    const std::uint64_t target = m_impl->m_now + milliseconds;
    RunPending();
    for (;;) {
        // The next timer due by the target; the one armed first when several are due at once.
        Timer* next = nullptr;
        for (Timer& timer : m_impl->m_timers) {
            if (timer.due > target) continue;
            if (next == nullptr || timer.due < next->due || (timer.due == next->due && timer.order < next->order)) {
                next = &timer;
            }
        }
        if (next == nullptr) break;
        m_impl->m_now = std::max(m_impl->m_now, next->due);
        Window* window = next->window;
        UINT_PTR id = next->id;
        // It keeps running from this tick unless its handler stops or re-arms it.
        next->due = m_impl->m_now + next->period;
        m_impl->Record("timer " + std::to_string(id) + " tick");
        m_impl->Deliver(window, WM_TIMER, id, 0);
        RunPending();
    }
    m_impl->m_now = std::max(m_impl->m_now, target);
    RunPending();
}

DWORD HeadlessBackend::Now() const { return static_cast<DWORD>(m_impl->m_now); }

void HeadlessBackend::Sleep(DWORD milliseconds) {
    // A worker's pause is its own: the window's clock does not move for it.
    if (!m_impl->OnTestThread()) {
        std::this_thread::yield();
        return;
    }
    m_impl->m_now += milliseconds;
    m_impl->Record("sleep " + std::to_string(milliseconds));
}

}  // namespace headless
