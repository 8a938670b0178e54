// SPDX-License-Identifier: Apache-2.0
// The client's procedures behind the system's dialog manager. The vocabulary's message
// numbers, notification codes and flags are the system's own, so messages pass as they
// are; only the records a notification points at differ in layout and are rewritten.
#include "DialogBridge.h"

#include <commctrl.h>

#include <cstdio>
#include <exception>
#include <string>

#include "NativeHandles.h"
#include "WideText.h"

namespace win32ui {
namespace {

// The system's values, taken before the vocabulary's names hide their macros.
constexpr UINT kNativeInitDialog = WM_INITDIALOG;
constexpr UINT kNativeCommand = WM_COMMAND;
constexpr UINT kNativeNotify = WM_NOTIFY;
constexpr UINT kNativeTimer = WM_TIMER;
constexpr UINT kNativeMouseMove = WM_MOUSEMOVE;
constexpr UINT kNativeButtonDown = WM_LBUTTONDOWN;
constexpr UINT kNativeButtonUp = WM_LBUTTONUP;
constexpr UINT kNativeClose = WM_CLOSE;
constexpr UINT kNativeApp = WM_APP;
constexpr UINT kNativeAppLast = 0xBFFF;  // the private messages end below the registered ones
constexpr int kNativeDoubleClick = NM_DBLCLK;
constexpr int kNativeBeginEdit = TVN_BEGINLABELEDITA;
constexpr int kNativeEndEdit = TVN_ENDLABELEDITA;
constexpr int kNativeBeginDrag = TVN_BEGINDRAGA;
constexpr int kNativeSingleExpand = TVN_SINGLEEXPAND;
constexpr int kNativeSelectionChanged = TVN_SELCHANGEDA;
constexpr UINT kNativeItemText = TVIF_TEXT;
constexpr UINT kNativeItemImage = TVIF_IMAGE;
constexpr UINT kNativeItemSelectedImage = TVIF_SELECTEDIMAGE;
constexpr UINT kNativeByMouse = TVC_BYMOUSE;
constexpr UINT kNativeByKeyboard = TVC_BYKEYBOARD;

// Characters, terminator included, of an item's text in each direction. Text needing more makes
// MultiByteToWideChar return 0, and the text is passed on as length 0.
constexpr UINT kItemTextCapacity = 260;

}  // namespace
}  // namespace win32ui

#include "platform/Win32MacrosSave.h"
namespace win32ui {
namespace {

// These assertions fail the build if any vocabulary value differs from the system's, since
// BridgeDialogProc passes such numbers through unchanged.
static_assert(win32::WM_INITDIALOG == kNativeInitDialog && win32::WM_COMMAND == kNativeCommand &&
              win32::WM_NOTIFY == kNativeNotify && win32::WM_TIMER == kNativeTimer &&
              win32::WM_MOUSEMOVE == kNativeMouseMove && win32::WM_LBUTTONDOWN == kNativeButtonDown &&
              win32::WM_LBUTTONUP == kNativeButtonUp && win32::WM_CLOSE == kNativeClose && win32::WM_APP == kNativeApp);
static_assert(win32::NM_DBLCLK == kNativeDoubleClick && win32::TVN_BEGINLABELEDITA == kNativeBeginEdit &&
              win32::TVN_ENDLABELEDITA == kNativeEndEdit && win32::TVN_BEGINDRAGA == kNativeBeginDrag &&
              win32::TVN_SINGLEEXPAND == kNativeSingleExpand && win32::TVN_SELCHANGEDA == kNativeSelectionChanged);
static_assert(win32::TVIF_TEXT == kNativeItemText && win32::TVIF_IMAGE == kNativeItemImage &&
              win32::TVIF_SELECTEDIMAGE == kNativeItemSelectedImage && win32::TVC_BYMOUSE == kNativeByMouse &&
              win32::TVC_BYKEYBOARD == kNativeByKeyboard);

// Only these fields are carried across; any other bit of a native mask is dropped.
constexpr UINT kItemFields = win32::TVIF_TEXT | win32::TVIF_IMAGE | win32::TVIF_SELECTEDIMAGE;

// An item of a notification, with its text (in the system's ANSI code page) as the
// client's Windows-1252.
struct ItemCopy {
    // The text buffers sit in the same object as the item, so pszText stays valid while the
    // ItemCopy lives. The forwarders keep theirs alive across Call.
    win32::TVITEMA item;
    wchar_t wide[kItemTextCapacity] = {};
    char text[kItemTextCapacity] = {};
};

void CopyItem(const TVITEMA& from, ItemCopy& to) {
    to.item.mask = from.mask & kItemFields;
    to.item.hItem = Platform(from.hItem);
    to.item.iImage = from.iImage;
    to.item.iSelectedImage = from.iSelectedImage;
    // Without the text flag, with no text, or with the callback sentinel, the item is forwarded
    // with no text pointer set.
    if ((from.mask & win32::TVIF_TEXT) == 0 || from.pszText == nullptr || from.pszText == LPSTR_TEXTCALLBACKA) return;
    // With -1 the count includes the terminator, so one is subtracted before FromWide.
    const int length = MultiByteToWideChar(CP_ACP, 0, from.pszText, -1, to.wide, static_cast<int>(kItemTextCapacity));
    FromWide(to.wide, length > 0 ? length - 1 : 0, to.text, static_cast<int>(kItemTextCapacity));
    // The intermediate wide copy is wiped once the client's text is made.
    SecureZeroMemory(to.wide, sizeof to.wide);
    to.item.pszText = to.text;
    to.item.cchTextMax = static_cast<int>(kItemTextCapacity);
}

win32::NMHDR Header(const NMHDR& from) {
    win32::NMHDR header;
    // The window is given to the client as its own handle, not the native one.
    header.hwndFrom = Platform(from.hwndFrom);
    header.idFrom = from.idFrom;
    header.code = static_cast<int>(from.code);
    return header;
}

INT_PTR Call(HWND window, const DialogBinding& binding, UINT message, WPARAM wParam, LPARAM lParam) {
    // No exception crosses the system's dispatcher.
    try {
        // The client's procedure sees its own handle for the window; wParam and lParam pass on as
        // given.
        return binding.proc(Platform(window), message, wParam, lParam);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "keldar: dialog %d: message 0x%04x failed: %s\n", binding.templateId, message, e.what());
    } catch (...) {
        std::fprintf(stderr, "keldar: dialog %d: message 0x%04x failed\n", binding.templateId, message);
    }
    // After an exception the message counts as not handled. The template id in the log tells which
    // dialog failed.
    return win32::FALSE;
}

INT_PTR ForwardTreeView(HWND window, const DialogBinding& binding, WPARAM wParam, const NMTREEVIEWA& from) {
    win32::NMTREEVIEWA record;
    record.hdr = Header(from.hdr);
    record.action = from.action;
    ItemCopy oldItem;
    ItemCopy newItem;
    CopyItem(from.itemOld, oldItem);
    CopyItem(from.itemNew, newItem);
    record.itemOld = oldItem.item;
    record.itemNew = newItem.item;
    record.ptDrag = win32::POINT{from.ptDrag.x, from.ptDrag.y};
    // The client's record points at oldItem and newItem, which live until this call returns.
    return Call(window, binding, win32::WM_NOTIFY, wParam, reinterpret_cast<win32::LPARAM>(&record));
}

INT_PTR ForwardDisplayInfo(HWND window, const DialogBinding& binding, WPARAM wParam, const NMTVDISPINFOA& from) {
    win32::NMTVDISPINFOA record;
    record.hdr = Header(from.hdr);
    ItemCopy item;
    CopyItem(from.item, item);
    record.item = item.item;
    return Call(window, binding, win32::WM_NOTIFY, wParam, reinterpret_cast<win32::LPARAM>(&record));
}

INT_PTR ForwardNotify(HWND window, const DialogBinding& binding, WPARAM wParam, LPARAM lParam) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // A null pointer is answered as not handled, without reaching the client.
    if (header == nullptr) return win32::FALSE;
    switch (static_cast<int>(header->code)) {
        // These notifications carry NMTREEVIEWA and the label edits carry NMTVDISPINFOA; each is
        // rebuilt in the client's layout.
        case win32::TVN_BEGINDRAGA:
        case win32::TVN_SINGLEEXPAND:
        case win32::TVN_SELCHANGEDA:
            return ForwardTreeView(window, binding, wParam, *reinterpret_cast<const NMTREEVIEWA*>(lParam));
        case win32::TVN_BEGINLABELEDITA:
        case win32::TVN_ENDLABELEDITA:
            return ForwardDisplayInfo(window, binding, wParam, *reinterpret_cast<const NMTVDISPINFOA*>(lParam));
        default: {
            // Any other notification reaches the procedure as its header alone.
            win32::NMHDR record = Header(*header);
            return Call(window, binding, win32::WM_NOTIFY, wParam, reinterpret_cast<win32::LPARAM>(&record));
        }
    }
}

// These messages carry no pointer to a record whose layout differs, so their parameters can pass
// unchanged. So can the private WM_APP range up to 0xBFFF.
bool PassesAsItIs(UINT message) {
    switch (message) {
        case win32::WM_COMMAND:
        case win32::WM_TIMER:
        case win32::WM_MOUSEMOVE:
        case win32::WM_LBUTTONDOWN:
        case win32::WM_LBUTTONUP:
        case win32::WM_CLOSE:
            return true;
        default:
            return message >= win32::WM_APP && message <= kNativeAppLast;
    }
}

// Null until WM_INITDIALOG stores the binding, and again after WM_NCDESTROY clears it.
DialogBinding* BindingOf(HWND window) { return reinterpret_cast<DialogBinding*>(GetWindowLongPtrA(window, DWLP_USER)); }

}  // namespace

INT_PTR CALLBACK BridgeDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == win32::WM_INITDIALOG) {
        // lParam is the pointer given when the dialog was created. The binding is stored, not
        // copied, so it must outlive the window.
        auto* binding = reinterpret_cast<DialogBinding*>(lParam);
        if (binding == nullptr || binding->proc == nullptr) return win32::FALSE;
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(binding));
        // The client's procedure receives binding->init as its WM_INITDIALOG lParam, not the
        // binding.
        return Call(window, *binding, message, wParam, binding->init);
    }
    const DialogBinding* binding = BindingOf(window);
    if (binding == nullptr) return win32::FALSE;
    // WM_NCDESTROY is a window's last message. Clearing the pointer keeps any later call from
    // reaching the binding.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        return win32::FALSE;
    }
    if (message == win32::WM_NOTIFY) return ForwardNotify(window, *binding, wParam, lParam);
    if (PassesAsItIs(message)) return Call(window, *binding, message, wParam, lParam);
    // Any other message gets the dialog manager's default handling.
    return win32::FALSE;
}

int TemplateIdOf(HWND window) {
    // DWLP_USER holds a binding only for dialogs run by BridgeDialogProc. Any other window, or
    // null, gives 0.
    if (window == nullptr || GetWindowLongPtrA(window, DWLP_DLGPROC) != reinterpret_cast<LONG_PTR>(&BridgeDialogProc))
        return 0;
    const DialogBinding* binding = BindingOf(window);
    return binding != nullptr ? binding->templateId : 0;
}

}  // namespace win32ui
#include "platform/Win32MacrosRestore.h"
