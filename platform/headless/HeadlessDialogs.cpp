// SPDX-License-Identifier: Apache-2.0
// Modal windows in the headless backend: dialogs run their queued scripts in a nested
// loop, message boxes and file dialogs are answered by theirs, the certificate viewer is
// recorded. Windows with an owner keep it disabled while they are open; owner-less ones
// leave the main window usable, so its handlers can run again from inside a script.
#include <algorithm>
#include <ctime>
#include <utility>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

namespace {

// Destroys a dialog whose loop has ended (also when a script throws through it) and gives
// the focus back to where it was.
class DialogLoopEnd {
public:
    // Runs modal dialogs, message boxes, file dialogs and the certificate viewer against scripts
    // queued by the test. DialogBoxParamA opens a dialog and sends WM_INITDIALOG. It then keeps
    // taking the first queued DialogScript with a matching template id and running it until the
    // dialog ends. DialogLoopEnd destroys the dialog and restores focus on every way out of the
    // loop. Message boxes and file dialogs each take the front of their own queue. A box shown
    // from a worker runs on the test thread through AskTestThread, and every box is appended to
    // m_boxes before its script runs.
    DialogLoopEnd(HeadlessBackend::Impl& impl, Window* dialog, Window* previousFocus)
        : m_impl(impl), m_dialog(dialog), m_previousFocus(previousFocus) {}
    ~DialogLoopEnd() {
        // Destroying the dialog first clears any focus inside it, so RestoreFocus then falls back
        // to the window focused before the dialog opened.
        m_impl.DestroyDialog(m_dialog);
        m_impl.RestoreFocus(m_previousFocus);
    }
    DialogLoopEnd(const DialogLoopEnd&) = delete;
    DialogLoopEnd& operator=(const DialogLoopEnd&) = delete;

private:
    HeadlessBackend::Impl& m_impl;
    Window* m_dialog;
    Window* m_previousFocus;
};

bool HasScriptFor(const std::deque<std::pair<int, HeadlessBackend::DialogScript>>& scripts, int templateId) {
    for (const auto& entry : scripts) {
        if (entry.first == templateId) return true;
    }
    return false;
}

bool AnswerFits(UINT type, int answer) {
    // Only OK and Yes/No boxes are checked; any other button set accepts every answer.
    switch (type & MB_BUTTONS_MASK) {
        case MB_OK:
            return answer == IDOK;
        case MB_YESNO:
            return answer == IDYES || answer == IDNO;
        default:
            return true;
    }
}

// Without a script, a Yes/No box answers No and every other box answers OK.
int UnscriptedAnswer(UINT type) { return (type & MB_BUTTONS_MASK) == MB_YESNO ? IDNO : IDOK; }

}  // namespace

int EnterAnswer(const MessageBoxRecord& box) {
    if ((box.type & MB_BUTTONS_MASK) != MB_YESNO) return IDOK;
    // For MB_YESNO | MB_DEFBUTTON2 this gives IDNO; a Yes/No box with any other default gives
    // IDYES.
    return (box.type & MB_DEFBUTTON_MASK) == MB_DEFBUTTON2 ? IDNO : IDYES;
}

INT_PTR HeadlessBackend::DialogBoxParamA(HINSTANCE, int templateId, HWND owner, DLGPROC proc, LPARAM init) {
    if (!m_impl->RequireTestThread("DialogBoxParamA")) return -1;
    const DialogTemplate* dialogTemplate = m_impl->m_resources.FindDialog(templateId);
    // An unknown template or a null procedure returns -1.
    if (dialogTemplate == nullptr || proc == nullptr) return -1;

    bool topLevel = m_impl->m_main == nullptr || !m_impl->m_main->alive;
    // When no main window is alive and no script waits for this template, the dialog opens without
    // a loop and stays open as the main window, and the call returns 0 at once.
    if (topLevel && !HasScriptFor(m_impl->m_dialogScripts, templateId)) {
        m_impl->InitDialog(m_impl->OpenDialog(*dialogTemplate, proc, false), init);
        return 0;
    }

    // Declared before loopEnd, so it is destroyed after the dialog.
    OwnerDisabled ownerDisabled(m_impl->LiveDialog(owner));
    // Taken before InitDialog, which may move the focus to the new dialog's first tab stop.
    Window* previousFocus = m_impl->m_focus;
    Window* dialog = m_impl->OpenDialog(*dialogTemplate, proc, true);
    // From here on the dialog is destroyed however the function exits, including when a script
    // throws or ExitProcess throws ProcessExit.
    DialogLoopEnd loopEnd(*m_impl, dialog, previousFocus);
    m_impl->InitDialog(dialog, init);
    // A procedure that ends or destroys the dialog during WM_INITDIALOG skips the loop entirely.
    while (dialog->alive && !dialog->ended) {
        auto& scripts = m_impl->m_dialogScripts;
        auto next = scripts.begin();
        while (next != scripts.end() && next->first != templateId) ++next;
        if (next == scripts.end()) {
            ReportScriptFailure("dialog " + std::to_string(templateId) +
                                " was left open with no script queued for it; ending it with IDCANCEL");
            m_impl->EndDialog(dialog, IDCANCEL);
            break;
        }
        // The script is moved out and erased before it runs, so no iterator is held while it opens
        // nested dialogs, and a nested dialog of the same template takes the next script.
        DialogScript script = std::move(next->second);
        scripts.erase(next);
        script(dialog);
    }
    // The result is read before loopEnd destroys the dialog.
    return dialog->result;
}

// Opens a dialog with no loop and no thread check and returns its handle, so a test can drive it
// directly; it becomes the main window if none is alive.
HWND HeadlessBackend::OpenDialogForTest(int templateId, DLGPROC proc, LPARAM init) {
    const DialogTemplate* dialogTemplate = m_impl->m_resources.FindDialog(templateId);
    if (dialogTemplate == nullptr || proc == nullptr) return nullptr;
    Window* dialog = m_impl->OpenDialog(*dialogTemplate, proc, false);
    m_impl->InitDialog(dialog, init);
    return dialog;
}

BOOL HeadlessBackend::EndDialog(HWND dialog, INT_PTR result) {
    if (!m_impl->RequireTestThread("EndDialog")) return FALSE;
    Window* window = m_impl->LiveDialog(dialog);
    if (window == nullptr) return FALSE;
    m_impl->EndDialog(window, result);
    return TRUE;
}

int HeadlessBackend::MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    std::string boxText = text != nullptr ? text : "";
    std::string boxCaption = caption != nullptr ? caption : "";
    if (m_impl->OnTestThread()) return m_impl->ShowBox(owner, boxText, boxCaption, type, false);
    // A worker's box is shown by the window's thread; the worker waits for the answer.
    Impl* impl = m_impl.get();
    // The strings are captured by value because the lambda runs on the test thread, not on the
    // worker that called.
    return impl->AskTestThread<int>(
        [impl, owner, boxText, boxCaption, type] { return impl->ShowBox(owner, boxText, boxCaption, type, true); },
        UnscriptedAnswer(type));
}

int Impl::ShowBox(HWND owner, const std::string& text, const std::string& caption, UINT type, bool fromWorker) {
    MessageBoxRecord record;
    record.text = text;
    record.caption = caption;
    record.type = type;
    record.ownerless = owner == nullptr;
    record.fromWorker = fromWorker;
    Record("box " + caption + ": " + text);
    // An index is kept rather than a reference, since a script can show more boxes and push_back
    // may reallocate m_boxes.
    std::size_t index = m_boxes.size();
    m_boxes.push_back(record);

    OwnerDisabled ownerDisabled(LiveDialog(owner));
    int answer = UnscriptedAnswer(type);
    if (!m_boxScripts.empty()) {
        BoxScript script = std::move(m_boxScripts.front());
        m_boxScripts.pop_front();
        int scripted = script(record);
        // An answer the box does not offer is reported and replaced by the unscripted answer:
        // IDYES scripted for an MB_OK box still returns IDOK.
        if (AnswerFits(type, scripted)) {
            answer = scripted;
        } else {
            ReportScriptFailure("the script answered " + std::to_string(scripted) +
                                " to a box without that button: " + caption + ": " + text);
        }
    } else if ((type & MB_BUTTONS_MASK) != MB_OK) {
        ReportScriptFailure("no script answered the question " + caption + ": " + text);
    }
    m_boxes[index].answer = answer;
    return answer;
}

BOOL HeadlessBackend::GetOpenFileNameA(OPENFILENAMEA* record) {
    if (!m_impl->RequireTestThread("GetOpenFileNameA")) return FALSE;
    // A null record or an empty file queue returns FALSE without a report.
    if (record == nullptr || m_impl->m_fileScripts.empty()) return FALSE;
    FileDialogScript script = std::move(m_impl->m_fileScripts.front());
    m_impl->m_fileScripts.pop_front();
    OwnerDisabled ownerDisabled(m_impl->LiveDialog(record->hwndOwner));
    return script(*record) ? TRUE : FALSE;
}

int HeadlessBackend::ShowCertificateViewer(const std::uint8_t* der, std::size_t length) {
    std::vector<std::uint8_t> bytes;
    // The bytes are copied so the lambda owns them on either thread; a null pointer gives an empty
    // buffer.
    if (der != nullptr) bytes.assign(der, der + length);
    Impl* impl = m_impl.get();
    auto show = [impl, bytes = std::move(bytes)]() {
        impl->m_certificates.push_back(bytes);
        impl->m_viewerDetails.push_back(DecodeCertificateDetails(bytes.data(), bytes.size(), std::time(nullptr)));
        const bool forced = impl->m_viewerResultForced.load();
        // Bytes that are not a certificate open no window, unless a test scripts the viewer.
        if (!forced && !impl->m_viewerDetails.back().ok) return 1;
        if (impl->m_viewerOpen) impl->m_viewerOpen();
        // A forced viewer result wins; otherwise a decoded certificate returns 0 after the open
        // hook runs.
        return forced ? impl->m_viewerResult.load() : 0;
    };
    if (impl->OnTestThread()) return show();
    return impl->AskTestThread<int>(show, impl->m_viewerResultForced.load() ? impl->m_viewerResult.load() : 1);
}

void HeadlessBackend::ExitProcess(int code) {
    // The exit code is stored only on the test thread, but every caller throws, so dialog loops
    // unwind through DialogLoopEnd.
    if (m_impl->OnTestThread()) m_impl->m_exitCode = code;
    throw ProcessExit{code};
}

DWORD HeadlessBackend::GetModuleFileNameA(HINSTANCE, char* out, DWORD size) {
    if (out == nullptr || size == 0) return 0;
    const std::string& path = m_impl->m_modulePath;
    // The path is cut to fit the terminator: a size of 5 copies at most 4 characters.
    DWORD length = static_cast<DWORD>(std::min<std::size_t>(path.size(), size - 1));
    path.copy(out, length);
    out[length] = '\0';
    return length;
}

}  // namespace headless
