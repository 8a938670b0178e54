// SPDX-License-Identifier: Apache-2.0
// The headless backend's life, the scripted user's queues, and what a person sees: the
// queries a test asks of the window models and the recorder.
#include "platform/headless/HeadlessBackend.h"

#include "platform/headless/HeadlessImpl.h"

namespace headless {

HeadlessBackend::HeadlessBackend(const ApplicationResources& resources) : m_impl(std::make_unique<Impl>(resources)) {}

// Under the inbox mutex it marks shutdown and takes both the pending requests and the worker
// threads, so nothing can be queued behind that point. The joins run after the lock is released,
// so a worker that still takes the inbox mutex can finish. Password fields are wiped only after
// every worker has ended and can no longer read them.
HeadlessBackend::~HeadlessBackend() {
    std::deque<std::function<void()>> abandoned;
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_impl->m_inboxMutex);
        m_impl->m_shuttingDown = true;
        abandoned.swap(m_impl->m_inbox);
        workers.swap(m_impl->m_workers);
    }
    // Dropping the requests unrun releases the workers that wait for them.
    abandoned.clear();
    for (std::thread& worker : workers) worker.join();
    m_impl->m_windows.ForEach([](Window& window) {
        if (window.IsPassword()) WipeText(window.text);
    });
}

// ---- scripted user --------------------------------------------------------------------

void HeadlessBackend::OnDialog(int templateId, DialogScript script) {
    // Scripts for each template are kept in queue order in one list.
    m_impl->m_dialogScripts.emplace_back(templateId, std::move(script));
}

void HeadlessBackend::OnMessageBox(BoxScript script) { m_impl->m_boxScripts.push_back(std::move(script)); }

void HeadlessBackend::OnFileDialog(FileDialogScript script) { m_impl->m_fileScripts.push_back(std::move(script)); }

// ---- what a person sees ---------------------------------------------------------------

HWND HeadlessBackend::MainWindow() const { return m_impl->m_main; }

// Searches newest first, so a nested dialog of the same template is found before an older one.
// Ended dialogs stay in the open list but are skipped.
HWND HeadlessBackend::FindDialog(int templateId) const {
    for (auto it = m_impl->m_open.rbegin(); it != m_impl->m_open.rend(); ++it) {
        if ((*it)->templateId == templateId && !(*it)->ended) return *it;
    }
    return nullptr;
}

// An unknown dialog or id gives the empty value here, false in Enabled and Checked, and 0 in
// TextLimit (which reads as no limit).
std::string HeadlessBackend::Text(HWND dialog, int id) const {
    const Window* control = Impl::Control(Impl::AsWindow(dialog), id);
    return control != nullptr ? control->text : std::string();
}

bool HeadlessBackend::Enabled(HWND dialog, int id) const {
    const Window* control = Impl::Control(Impl::AsWindow(dialog), id);
    return control != nullptr && control->enabled;
}

bool HeadlessBackend::Checked(HWND dialog, int id) const {
    const Window* control = Impl::Control(Impl::AsWindow(dialog), id);
    return control != nullptr && control->checked;
}

int HeadlessBackend::TextLimit(HWND dialog, int id) const {
    const Window* control = Impl::Control(Impl::AsWindow(dialog), id);
    return control != nullptr ? control->limit : 0;
}

HWND HeadlessBackend::Focus() const { return m_impl->m_focus; }

std::vector<std::string> HeadlessBackend::TextHistory(HWND dialog, int id) const {
    const Window* control = Impl::Control(Impl::AsWindow(dialog), id);
    return control != nullptr ? control->history : std::vector<std::string>{};
}

// Walks the whole tree without recursion, in display order, keeping the depth as it goes down to a
// child or back up to a parent.
std::vector<TreeEntry> HeadlessBackend::Tree(HWND tree) const {
    std::vector<TreeEntry> entries;
    const Window* window = m_impl->LiveTree(tree);
    if (window == nullptr) return entries;
    // Every entry, expanded or not, in display order with its depth.
    const TreeItem* item = window->tree->first;
    int depth = 0;
    while (item != nullptr) {
        entries.push_back(TreeEntry{depth, item->text, item->image, item->selectedImage});
        if (item->firstChild != nullptr) {
            item = item->firstChild;
            ++depth;
            continue;
        }
        // Climbs until an ancestor has a next sibling. For example, with A holding B and C, then
        // D: after C it climbs to A (depth 0) and moves on to D; after the last entry it climbs
        // past the top and ends the walk.
        while (item != nullptr && item->next == nullptr) {
            item = item->parent;
            --depth;
        }
        if (item != nullptr) item = item->next;
    }
    return entries;
}

// Counts rows among visible entries only, because NextVisible skips the children of collapsed
// entries. Row 2 takes two steps from the first entry; running off the end gives nullptr.
HTREEITEM HeadlessBackend::TreeItemAt(HWND tree, int visibleRow) const {
    const Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || visibleRow < 0) return nullptr;
    TreeItem* item = window->tree->first;
    for (int row = 0; item != nullptr && row < visibleRow; ++row) item = Impl::NextVisible(item);
    return item;
}

HTREEITEM HeadlessBackend::Selection(HWND tree) const {
    const Window* window = m_impl->LiveTree(tree);
    return window != nullptr ? window->tree->caret : nullptr;
}

HTREEITEM HeadlessBackend::DropHighlight(HWND tree) const {
    const Window* window = m_impl->LiveTree(tree);
    return window != nullptr ? window->tree->dropHighlight : nullptr;
}

std::vector<MessageBoxRecord> HeadlessBackend::MessageBoxes() const { return m_impl->m_boxes; }

// A (window, id) pair missing from the timer list reads as stopped.
std::optional<UINT> HeadlessBackend::TimerPeriod(HWND window, UINT_PTR id) const {
    for (const Timer& timer : m_impl->m_timers) {
        if (timer.window == window && timer.id == id) return timer.period;
    }
    return std::nullopt;
}

// A list that was never set or was destroyed counts 0, so the count of a destroyed list is never
// reported.
int HeadlessBackend::ImageCount(HWND tree) const {
    const Window* window = m_impl->LiveTree(tree);
    if (window == nullptr || window->tree->images == nullptr || !window->tree->images->alive) return 0;
    return window->tree->images->count;
}

bool HeadlessBackend::MouseCaptured() const { return m_impl->m_capture != nullptr; }

int HeadlessBackend::CursorShowCount() const { return m_impl->m_cursorCount; }

bool HeadlessBackend::DragImageActive() const { return m_impl->m_dragBegun; }

int HeadlessBackend::WindowMoves() const { return m_impl->m_windowMoves; }

std::vector<std::vector<std::uint8_t>> HeadlessBackend::CertificatesShown() const { return m_impl->m_certificates; }

std::vector<CertificateDetails> HeadlessBackend::ViewerDetailsShown() const { return m_impl->m_viewerDetails; }

std::optional<int> HeadlessBackend::ExitCode() const { return m_impl->m_exitCode; }

int HeadlessBackend::UpdateWindowCount() const { return m_impl->m_updates; }

// Workers record their posts from their own threads, so the log is guarded by its own mutex and
// handed out as a copy.
std::vector<std::string> HeadlessBackend::Events() const {
    std::lock_guard<std::mutex> lock(m_impl->m_eventsMutex);
    return m_impl->m_events;
}

void HeadlessBackend::ClearEvents() {
    std::lock_guard<std::mutex> lock(m_impl->m_eventsMutex);
    m_impl->m_events.clear();
}

// ---- faults ---------------------------------------------------------------------------

void HeadlessBackend::FailNextCreateThread() { m_impl->m_failNextThread = true; }

void HeadlessBackend::SetModulePath(const std::string& executablePath) { m_impl->m_modulePath = executablePath; }

// The flag tells a forced 0 apart from no forcing at all, since 0 is also the answer given for a
// real certificate.
void HeadlessBackend::SetViewerResult(int result) {
    m_impl->m_viewerResult = result;
    m_impl->m_viewerResultForced = true;
}

void HeadlessBackend::OnViewerOpen(std::function<void()> whileOpen) { m_impl->m_viewerOpen = std::move(whileOpen); }

}  // namespace headless
