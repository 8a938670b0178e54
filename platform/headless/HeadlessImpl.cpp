// SPDX-License-Identifier: Apache-2.0
// The helpers the headless services share: finding live windows behind handles,
// building and destroying dialog models, delivering messages to dialog procedures, and
// the recorder.
#include "platform/headless/HeadlessImpl.h"

#include <algorithm>

namespace headless {

// Implements the helpers that the headless services share. Handles are cast to Window with
// dynamic_cast and accepted only while alive and of the wanted kind. Dialogs are built from
// templates into pooled Window models and torn down with their controls, timers and tree items.
// Messages reach dialog procedures only through Deliver, which refuses dead dialogs and dialogs
// without a procedure. Button presses and text changes go through PressButton and SetControlText,
// so the event log and control history see them. Released windows keep their state, except that
// password and label-edit text is wiped and any focus or capture on them is cleared.
void WipeText(std::string& text) {
    // Writes go through volatile so the zeroing is not optimized away before clear(), which only
    // resets the size.
    volatile char* bytes = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = '\0';
    text.clear();
}

namespace {

std::string Masked(const Window& control, const char* text) {
    // A password control shows one '*' per character, so "abc" is logged as "***"; other controls
    // keep the text.
    if (control.IsPassword()) return std::string(std::char_traits<char>::length(text), '*');
    return text;
}

}  // namespace

Impl::Impl(const ApplicationResources& resources)
    : m_testThread(std::this_thread::get_id()),
      m_resources(resources),
      m_modulePath(std::string("/opt/") + resources.programName + "/" + resources.programName) {}

bool Impl::RequireTestThread(const char* service) const {
    if (OnTestThread()) return true;
    // Callers return their failure value after this report instead of throwing.
    ReportScriptFailure(std::string(service) + " called from a worker thread; only the window's thread may");
    return false;
}

void Impl::Post(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(m_inboxMutex);
        // Once shutdown has begun, posted work is dropped without notice.
        if (m_shuttingDown) return;
        m_inbox.push_back(std::move(work));
    }
    // Waiters are woken after the lock is released.
    m_inboxChanged.notify_all();
}

Window* Impl::AsWindow(HWND handle) { return handle == nullptr ? nullptr : dynamic_cast<Window*>(handle); }

Window* Impl::LiveWindow(HWND handle) const {
    Window* window = AsWindow(handle);
    return window != nullptr && window->alive ? window : nullptr;
}

Window* Impl::LiveDialog(HWND handle) const {
    Window* window = LiveWindow(handle);
    return window != nullptr && window->kind == Window::Kind::Dialog ? window : nullptr;
}

Window* Impl::LiveControl(HWND handle) const {
    Window* window = LiveWindow(handle);
    return window != nullptr && window->kind == Window::Kind::Control ? window : nullptr;
}

Window* Impl::LiveTree(HWND handle) const {
    Window* window = LiveControl(handle);
    return window != nullptr && window->tree != nullptr ? window : nullptr;
}

Window* Impl::Control(const Window* dialog, int id) {
    // An id of -1 is refused outright; with duplicate ids the first control in template order
    // wins.
    if (dialog == nullptr || id == -1) return nullptr;
    for (Window* control : dialog->controls) {
        if (control->id == id) return control;
    }
    return nullptr;
}

bool Impl::Usable(const Window* dialog) {
    return dialog != nullptr && dialog->alive && !dialog->ended && dialog->enabled && dialog->modalDisables == 0;
}

bool Impl::Effective(const Window* window) {
    if (window == nullptr || !window->alive || !window->enabled) return false;
    // A control counts only when it and its dialog are both usable, so a control in a dialog under
    // a modal window does not count.
    return window->kind == Window::Kind::Dialog ? Usable(window) : Usable(window->dialog);
}

Window* Impl::BuildDialog(const DialogTemplate& dialogTemplate, DLGPROC proc) {
    Window* dialog = m_windows.Acquire();
    dialog->kind = Window::Kind::Dialog;
    dialog->alive = true;
    // Null captions and texts become empty strings.
    dialog->text = dialogTemplate.caption != nullptr ? dialogTemplate.caption : "";
    dialog->templateId = dialogTemplate.id;
    dialog->proc = proc;
    dialog->cx = dialogTemplate.cx;
    dialog->cy = dialogTemplate.cy;
    for (const ControlTemplate& t : dialogTemplate.controls) {
        Window* control = m_windows.Acquire();
        control->kind = Window::Kind::Control;
        control->alive = true;
        control->dialog = dialog;
        control->id = t.id;
        control->control = t.kind;
        control->style = t.style;
        control->text = t.text != nullptr ? t.text : "";
        control->enabled = t.enabled;
        control->cx = t.cx;
        control->cy = t.cy;
        // Only tree views get a TreeModel, and LiveTree accepts a control only when it has one.
        if (t.kind == ControlKind::TreeView) control->tree = std::make_unique<TreeModel>();
        // Controls keep template order, which the tab-stop search and radio groups rely on.
        dialog->controls.push_back(control);
    }
    return dialog;
}

Window* Impl::OpenDialog(const DialogTemplate& dialogTemplate, DLGPROC proc, bool hasLoop) {
    Window* dialog = BuildDialog(dialogTemplate, proc);
    dialog->hasLoop = hasLoop;
    // The first dialog opened while no main window is alive becomes the main window, which decides
    // whether SetControlText logs a control by its resource name.
    if (m_main == nullptr || !m_main->alive) m_main = dialog;
    m_open.push_back(dialog);
    Record("dialog " + std::to_string(dialogTemplate.id) + " open");
    return dialog;
}

void Impl::InitDialog(Window* dialog, LPARAM init) {
    // The control the dialog manager would focus: the first enabled tab stop.
    Window* firstTabStop = nullptr;
    for (Window* control : dialog->controls) {
        // Disabled tab stops are skipped; if none is found, wParam is null and the focus is left
        // alone.
        if ((control->style & CS_TABSTOP) != 0 && control->enabled) {
            firstTabStop = control;
            break;
        }
    }
    INT_PTR focusWanted =
        Deliver(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(static_cast<HWND>(firstTabStop)), init);
    // The focus moves only if the procedure returns nonzero and did not end or destroy the dialog
    // during WM_INITDIALOG.
    if (focusWanted != FALSE && dialog->alive && !dialog->ended && firstTabStop != nullptr) m_focus = firstTabStop;
}

void Impl::EndDialog(Window* dialog, INT_PTR result) {
    dialog->ended = true;
    dialog->result = result;
    Record("dialog " + std::to_string(dialog->templateId) + " end " + std::to_string(result));
    // ended is set first so a running loop sees it; a dialog with a loop is destroyed later by
    // DialogLoopEnd, and one without is destroyed now.
    if (!dialog->hasLoop) DestroyDialog(dialog);
}

void Impl::DestroyDialog(Window* dialog) {
    // A second destroy does nothing.
    if (!dialog->alive) return;
    m_open.erase(std::remove(m_open.begin(), m_open.end(), dialog), m_open.end());
    // Only timers set on the dialog itself are dropped.
    m_timers.erase(
        std::remove_if(m_timers.begin(), m_timers.end(), [dialog](const Timer& t) { return t.window == dialog; }),
        m_timers.end());
    for (Window* control : dialog->controls) {
        if (control->tree != nullptr) {
            ClearTree(control);
            // The label edit box is not among the dialog's controls, so it is released here on its
            // own.
            if (control->tree->editBox != nullptr) ReleaseWindow(control->tree->editBox);
            control->tree->editBox = nullptr;
        }
        ReleaseWindow(control);
    }
    // The dialog goes last, after its controls have cleared any focus on them.
    ReleaseWindow(dialog);
}

// Marks a window dead and hands it back to the pool; a dead window keeps its last state
// for the test's queries, but a password field's text is wiped.
void Impl::ReleaseWindow(Window* window) {
    if (!window->alive) return;
    window->alive = false;
    // Label-edit text is wiped as well as password text.
    if (window->IsPassword() || window->kind == Window::Kind::LabelEdit) WipeText(window->text);
    // The focus is cleared when it is on this window, or on a control whose dialog this is.
    if (m_focus == window || (m_focus != nullptr && m_focus->dialog == window)) m_focus = nullptr;
    if (m_capture == window) m_capture = nullptr;
    m_windows.Release(window);
}

void Impl::RestoreFocus(Window* previous) {
    // A focus still on a live window is kept; otherwise the previous window is restored only if it
    // is still alive.
    if (m_focus != nullptr && m_focus->alive) return;
    m_focus = previous != nullptr && previous->alive ? previous : nullptr;
}

INT_PTR Impl::Deliver(Window* dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (dialog == nullptr || !dialog->alive || dialog->kind != Window::Kind::Dialog || dialog->proc == nullptr) {
        return 0;
    }
    // The Window pointer itself is passed as the HWND.
    return dialog->proc(dialog, message, wParam, lParam);
}

void Impl::Command(Window* dialog, int id, unsigned code, Window* from) {
    // MAKEWPARAM puts the id in the low word and the code in the high word: id 5 with BN_CLICKED
    // (0) gives wParam 5.
    Deliver(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code),
            reinterpret_cast<LPARAM>(static_cast<HWND>(from)));
}

void Impl::PressButton(Window* button) {
    Window* dialog = button->dialog;
    // The focus moves to the button before any state change, as with a mouse click.
    m_focus = button;
    // Only auto-style buttons change their own state; others only notify the dialog.
    if ((button->style & CS_AUTO) != 0) {
        if (button->control == ControlKind::CheckBox) button->checked = !button->checked;
        if (button->control == ControlKind::RadioButton) {
            // The group runs from the control that starts it to the next that starts one.
            auto at = std::find(dialog->controls.begin(), dialog->controls.end(), button);
            auto first = at;
            while (first != dialog->controls.begin() && ((*first)->style & CS_GROUP) == 0) --first;
            for (auto it = first; it != dialog->controls.end(); ++it) {
                if (it != first && ((*it)->style & CS_GROUP) != 0) break;
                if ((*it)->control == ControlKind::RadioButton) (*it)->checked = false;
            }
            button->checked = true;
        }
    }
    Command(dialog, button->id, BN_CLICKED, button);
}

void Impl::SetControlText(Window* control, const char* text) {
    // The old password is zeroed before the assignment, which may reuse or free the buffer without
    // clearing it.
    if (control->IsPassword()) WipeText(control->text);
    control->text = text;
    std::string shown = Masked(*control, text);
    // Main-window controls with a resource name are logged as "name: text", all others as "text
    // <id>: text".
    const char* name = control->dialog == m_main ? m_resources.MainWindowName(control->id) : nullptr;
    if (name != nullptr) {
        Record(std::string(name) + ": " + shown);
    } else {
        Record("text " + std::to_string(control->id) + ": " + shown);
    }
    // The history holds the masked text, so passwords never appear in it.
    control->history.push_back(std::move(shown));
}

TreeItem* Impl::LiveItem(const Window* tree, HTREEITEM handle) const {
    // Sentinel handles are rejected before the cast.
    if (handle == nullptr || IsTreeSentinel(handle)) return nullptr;
    auto* item = static_cast<TreeItem*>(handle);
    // The static_cast does not check the type; the alive and owner checks reject released items
    // and items of another tree.
    return item->alive && item->tree == tree ? item : nullptr;
}

TreeItem* Impl::NextVisible(const TreeItem* item) {
    // Visits expanded items in order: the first child, else the next sibling, else the next
    // sibling of the nearest ancestor that has one.
    if (item->expanded && item->firstChild != nullptr) return item->firstChild;
    for (const TreeItem* at = item; at != nullptr; at = at->parent) {
        if (at->next != nullptr) return at->next;
    }
    return nullptr;
}

TreeItem* Impl::LastVisible(const TreeModel& tree) {
    TreeItem* item = tree.last;
    while (item != nullptr && item->expanded && item->lastChild != nullptr) item = item->lastChild;
    return item;
}

void Impl::ClearTree(Window* tree) {
    TreeModel& model = *tree->tree;
    for (TreeItem* item : model.live) {
        item->alive = false;
        item->text.clear();
        // The text's memory is freed before the item goes back to the pool.
        item->text.shrink_to_fit();
        m_items.Release(item);
    }
    model.live.clear();
    model.first = model.last = nullptr;
    // The caret and drop highlight pointed at released items, so they are cleared too.
    model.caret = model.dropHighlight = nullptr;
}

void Impl::Record(std::string line) {
    // The lock lets callers on any thread append.
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    m_events.push_back(std::move(line));
}

}  // namespace headless
