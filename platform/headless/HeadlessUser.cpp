// SPDX-License-Identifier: Apache-2.0
// What a person does to a dialog in the headless backend: clicks, typing, the keys the
// dialog manager handles (Enter, Escape, Alt with a letter), the close box and the mouse.
// Every action is ignored when its control or its window is disabled, as a real one is.
#include <cctype>

#include "platform/headless/HeadlessImpl.h"

namespace headless {

namespace {

constexpr WPARAM MK_LBUTTON = 0x0001;

// The underlined letter of a control text ('&' before it; "&&" is a plain '&'), or 0.
char Mnemonic(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return text[i + 1];
    }
    return '\0';
}

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

void HeadlessBackend::Click(HWND dialog, int id) {
    Window* window = m_impl->LiveDialog(dialog);
    if (!Impl::Usable(window)) return;
    Window* control = Impl::Control(window, id);
    if (control == nullptr || !control->enabled) return;
    if (control->IsButton()) {
        m_impl->PressButton(control);
    } else if (control->control == ControlKind::Edit || control->control == ControlKind::TreeView) {
        m_impl->m_focus = control;
    }
}

void HeadlessBackend::Type(HWND dialog, int id, const std::string& text) {
    Window* window = m_impl->LiveDialog(dialog);
    if (!Impl::Usable(window)) return;
    Window* control = Impl::Control(window, id);
    if (control == nullptr || !control->enabled || control->control != ControlKind::Edit) return;
    if ((control->style & CS_READONLY) != 0) return;
    m_impl->m_focus = control;
    // The edit box refuses what goes past its limit.
    std::string typed = control->limit > 0 && text.size() > static_cast<std::size_t>(control->limit)
                            ? text.substr(0, static_cast<std::size_t>(control->limit))
                            : text;
    if (typed == control->text) {
        WipeText(typed);
        return;
    }
    if (control->IsPassword()) WipeText(control->text);
    control->text = std::move(typed);
    m_impl->Command(window, control->id, EN_CHANGE, control);
}

void HeadlessBackend::PressEnter(HWND dialog) {
    Window* window = m_impl->LiveDialog(dialog);
    if (!Impl::Usable(window)) return;
    Window* focus = m_impl->m_focus;
    if (focus != nullptr && focus->alive && focus->dialog == window && focus->control == ControlKind::PushButton &&
        focus->kind == Window::Kind::Control && focus->enabled) {
        m_impl->Command(window, focus->id, BN_CLICKED, focus);
        return;
    }
    for (Window* control : window->controls) {
        if (control->control != ControlKind::PushButton || (control->style & CS_DEFAULT) == 0) continue;
        if (control->enabled) m_impl->Command(window, control->id, BN_CLICKED, control);
        return;
    }
}

void HeadlessBackend::PressEscape(HWND dialog) {
    Window* window = m_impl->LiveDialog(dialog);
    if (!Impl::Usable(window)) return;
    m_impl->Command(window, IDCANCEL, BN_CLICKED, Impl::Control(window, IDCANCEL));
}

void HeadlessBackend::PressAlt(HWND dialog, char letter) {
    Window* window = m_impl->LiveDialog(dialog);
    if (!Impl::Usable(window) || letter == '\0') return;
    for (Window* control : window->controls) {
        if (!control->IsButton() || !control->enabled) continue;
        char mnemonic = Mnemonic(control->text);
        if (mnemonic == '\0' || Lower(mnemonic) != Lower(letter)) continue;
        m_impl->PressButton(control);
        return;
    }
}

void HeadlessBackend::Close(HWND dialog) {
    Window* window = m_impl->LiveDialog(dialog);
    if (!Impl::Usable(window)) return;
    INT_PTR handled = m_impl->Deliver(window, WM_CLOSE, 0, 0);
    // The dialog manager's answer to a close the procedure left alone.
    if (handled == FALSE && window->alive && !window->ended) {
        m_impl->Command(window, IDCANCEL, BN_CLICKED, Impl::Control(window, IDCANCEL));
    }
}

void HeadlessBackend::LButtonDown(HWND dialog, int x, int y) {
    Window* window = m_impl->LiveDialog(dialog);
    if (!Impl::Usable(window)) return;
    m_impl->Deliver(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
}

void HeadlessBackend::MouseMove(HWND window, int x, int y) {
    Window* target = m_impl->LiveDialog(window);
    if (!Impl::Usable(target)) return;
    // During a capture the button is held: a drag in progress.
    WPARAM buttons = m_impl->m_capture != nullptr ? MK_LBUTTON : 0;
    m_impl->Deliver(target, WM_MOUSEMOVE, buttons, MAKELPARAM(x, y));
}

void HeadlessBackend::LButtonUp(HWND window, int x, int y) {
    Window* target = m_impl->LiveDialog(window);
    if (!Impl::Usable(target)) return;
    m_impl->Deliver(target, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

}  // namespace headless
