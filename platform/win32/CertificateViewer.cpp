// SPDX-License-Identifier: Apache-2.0
// The native certificate viewer's dialog.
#define KELDAR_WIN32_QUALIFIED
#include "CertificateViewer.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "CertificateFileSave.h"
#include "MemoryTemplate.h"
#include "WideText.h"
#include "platform/CertificateTexts.h"

namespace win32ui {
namespace {

// Side, in pixels, of the square copied from the picture strip's left end.
constexpr int kPicturePixels = 32;

struct GdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
// A handle such as HFONT is a pointer to an opaque struct. unique_ptr is given that struct as its
// element type, so it holds the handle itself and passes it to DeleteObject.
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

// What the dialog shows and the GDI objects it draws with; they outlive the window.
struct Viewer {
    // Never null: RunCertificateViewer falls back to the executable's own module.
    HINSTANCE module = nullptr;
    int pictureId = 0;
    // Borrowed from the caller of RunCertificateViewer. They stay valid because
    // DialogBoxIndirectParamW returns only after the dialog is destroyed.
    const std::vector<std::uint8_t>* der = nullptr;
    const CertificateDetails* details = nullptr;
    // Made in Initialise and deleted when the Viewer leaves scope, after the dialog and its
    // controls are gone.
    GdiObject<HFONT> bold;
    GdiObject<HFONT> heading;
    GdiObject<HBRUSH> statementBackground;
    GdiObject<HBITMAP> picture;
};

// ---- the template --------------------------------------------------------------------

struct Item {
    DWORD style;
    short x, y, cx, cy;
    int id;
    unsigned short atom;  // 0: the class is named
    // Empty for controls that ShowTexts fills later; null for the tab control, and written as
    // empty.
    const char* text;
};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | SS_LEFT | SS_NOPREFIX;
// No WS_VISIBLE here: only the "Geral" page adds it, and ShowPage shows the others on demand.
constexpr DWORD kPage = WS_CHILD | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;

// In template order, which is the tab order. The tabs come last, so they lie below the
// pages they frame and clip themselves around them.
constexpr Item kItems[] = {
    {kChild | SS_BITMAP, 7, 7, 22, 20, IDC_VIEWER_PICTURE, kStaticAtom, ""},
    {kLabel | SS_ENDELLIPSIS, 34, 7, 289, 12, IDC_VIEWER_NAME, kStaticAtom, ""},
    {kLabel | SS_ENDELLIPSIS, 34, 21, 289, 9, IDC_VIEWER_ISSUER, kStaticAtom, ""},
    {kLabel | SS_CENTERIMAGE, 14, 55, 302, 15, IDC_VIEWER_STATEMENT, kStaticAtom, ""},
    {kPage | WS_VISIBLE, 14, 74, 302, 146, IDC_VIEWER_GENERAL, kEditAtom, ""},
    {kPage, 14, 55, 302, 165, IDC_VIEWER_DETAILS, kEditAtom, ""},
    {kPage, 14, 55, 302, 165, IDC_VIEWER_ICP, kEditAtom, ""},
    {kLabel, 7, 234, 196, 20, IDC_VIEWER_SAVE_STATUS, kStaticAtom, ""},
    {kChild | WS_TABSTOP | BS_PUSHBUTTON, 209, 236, 56, 14, IDC_VIEWER_SAVE, kButtonAtom, "&Salvar..."},
    {kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 271, 236, 52, 14, IDOK, kButtonAtom, "&Fechar"},
    {kChild | WS_TABSTOP | WS_CLIPSIBLINGS, 7, 36, 316, 192, IDC_VIEWER_TABS, 0, nullptr},
};

// The words follow the DLGTEMPLATE layout: style, extended style, item count, x, y, cx, cy, menu,
// class and title. DS_SETFONT adds the point size and face. The count written must match the items
// that follow.
std::vector<unsigned short> ViewerTemplate() {
    TemplateWriter out;
    out.Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
    out.Dword(0);
    out.Word(static_cast<unsigned short>(std::size(kItems)));
    out.Short(0);
    out.Short(0);
    // The dialog is 330 by 258 dialog units, which the items' coordinates fit.
    out.Short(330);
    out.Short(258);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text("Certificado");
    out.Word(8);  // the templates' font
    out.Text("MS Sans Serif");
    for (const Item& item : kItems) {
        // Each DLGITEMTEMPLATE must start on a DWORD boundary.
        out.AlignDword();
        out.Dword(item.style);
        // Only the edit pages get a sunken edge.
        out.Dword(item.atom == kEditAtom ? WS_EX_CLIENTEDGE : 0);
        for (short value : {item.x, item.y, item.cx, item.cy}) out.Short(value);
        out.Word(static_cast<unsigned short>(item.id));
        // Predefined classes go as ordinals. The tab control has no atom here, so its class is
        // written out by name.
        if (item.atom != 0) {
            out.Ordinal(item.atom);
        } else {
            out.Wide(WC_TABCONTROLW);
        }
        out.Text(item.text != nullptr ? item.text : "");
        // Zero bytes of creation data follow each item.
        out.Word(0);  // no creation data
    }
    return std::move(out.words);
}

// ---- what it shows -------------------------------------------------------------------

// "Name: value", or the name on its line and the value's lines indented under it; a
// blank line between rows.
std::string PageText(const std::vector<certview::ViewerRow>& rows) {
    std::string text;
    for (const certview::ViewerRow& row : rows) {
        // Example: rows {"Serial","01"} and {"Key","a\nb"} give "Serial: 01\n\nKey:\n    a\n
        // b".
        if (!text.empty()) text += "\n\n";
        if (row.value.find('\n') == std::string::npos) {
            text += row.name + ": " + row.value;
            continue;
        }
        text += row.name + ":\n    ";
        for (char c : row.value) text += c == '\n' ? std::string("\n    ") : std::string(1, c);
    }
    return text;
}

void SetText(HWND dialog, int id, const std::string& utf8) { SetDlgItemTextW(dialog, id, Utf8ToWide(utf8).c_str()); }

// The dialog's font, bold, and scaled for the heading.
HFONT DerivedFont(HWND dialog, int scalePercent) {
    LOGFONTW font{};
    // Reads the font the dialog manager created from the template's DS_SETFONT fields. The caller
    // owns the new font.
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)), sizeof font, &font);
    font.lfWeight = FW_BOLD;
    // The scale keeps lfHeight's sign. A height of -11 at 120 percent becomes -1320 / 100 = -13,
    // since integer division truncates toward zero.
    font.lfHeight = font.lfHeight * scalePercent / 100;
    return CreateFontIndirectW(&font);
}

// The certificate picture: the first 32 pixels of the application's strip.
HBITMAP CertificatePicture(HINSTANCE module, int pictureId) {
    if (pictureId == 0) return nullptr;
    // The strip is deleted by its GdiObject on every return path.
    const GdiObject<HBITMAP> strip(LoadBitmapW(module, MAKEINTRESOURCEW(pictureId)));
    if (strip == nullptr) return nullptr;
    HDC screen = GetDC(nullptr);
    HDC from = CreateCompatibleDC(screen);
    HDC to = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, kPicturePixels, kPicturePixels);
    if (from != nullptr && to != nullptr && picture != nullptr) {
        HGDIOBJ oldFrom = SelectObject(from, strip.get());
        HGDIOBJ oldTo = SelectObject(to, picture);
        // Copies the strip's top-left 32 by 32 pixels into a bitmap that matches the screen.
        BitBlt(to, 0, 0, kPicturePixels, kPicturePixels, from, 0, 0, SRCCOPY);
        // Both bitmaps are deselected before their DCs are deleted, so neither stays selected into
        // a DC. A bitmap still selected cannot be deleted or shown by the control.
        SelectObject(from, oldFrom);
        SelectObject(to, oldTo);
    }
    if (from != nullptr) DeleteDC(from);
    if (to != nullptr) DeleteDC(to);
    ReleaseDC(nullptr, screen);
    return picture;
}

void AddTab(HWND tabs, int index, const wchar_t* name) {
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    // TCITEMW's text field is non-const, but the insertion only reads it.
    tab.pszText = const_cast<wchar_t*>(name);
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&tab));
}

// Shows the page of the tab chosen; the statement belongs to "Geral".
void ShowPage(HWND dialog, int index) {
    // index comes from TCM_GETCURSEL. An index outside 0 to 2, such as -1 when nothing is
    // selected, hides every page.
    static constexpr int kPages[] = {IDC_VIEWER_GENERAL, IDC_VIEWER_DETAILS, IDC_VIEWER_ICP};
    for (int page = 0; page < 3; ++page)
        ShowWindow(GetDlgItem(dialog, kPages[page]), page == index ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, IDC_VIEWER_STATEMENT), index == 0 ? SW_SHOW : SW_HIDE);
}

void ShowTexts(HWND dialog, const CertificateDetails& details) {
    SetWindowTextW(dialog, Utf8ToWide(certview::ViewerTitle(details)).c_str());
    SetText(dialog, IDC_VIEWER_NAME, certview::DisplayName(details.subject, details.subjectLine));
    SetText(dialog, IDC_VIEWER_ISSUER, certview::IssuerHeading(details));
    // The leading space keeps the validity text off the left edge of its coloured background.
    SetText(dialog, IDC_VIEWER_STATEMENT, " " + certview::ValidityText(details));
    SetText(dialog, IDC_VIEWER_GENERAL, PageText(certview::GeneralRows(details)));
    SetText(dialog, IDC_VIEWER_DETAILS, PageText(certview::DetailsRows(details)));
    const std::vector<certview::ViewerRow> icp = certview::IcpRows(details);
    SetText(dialog, IDC_VIEWER_ICP, PageText(icp));
    HWND tabs = GetDlgItem(dialog, IDC_VIEWER_TABS);
    AddTab(tabs, 0, L"Geral");
    AddTab(tabs, 1, L"Detalhes");
    // The "ICP-Brasil" tab is added only when there are rows, so index 2 can be chosen only then.
    if (!icp.empty()) AddTab(tabs, 2, L"ICP-Brasil");
}

// The template's size in the dialog font may pass a small screen's work area (a large
// font, a high scale): the window is kept inside that area, its top left corner first.
void FitToWorkArea(HWND dialog) {
    RECT window{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(dialog, &window) ||
        !GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    // Example: a work area 1366 wide and a window 500 wide at left 1000 give width 500 and left
    // max(0, min(1000, 866)) = 866. A window 1600 wide shrinks to 1366, with left max(0, min(left,
    // 0)) = 0.
    const RECT& area = monitor.rcWork;
    const LONG width = std::min<LONG>(window.right - window.left, area.right - area.left);
    const LONG height = std::min<LONG>(window.bottom - window.top, area.bottom - area.top);
    // max is applied after min, so an oversized window still keeps its top-left corner inside the
    // area.
    const LONG left = std::max<LONG>(area.left, std::min<LONG>(window.left, area.right - width));
    const LONG top = std::max<LONG>(area.top, std::min<LONG>(window.top, area.bottom - height));
    SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void Initialise(HWND dialog, Viewer& viewer) {
    // Stored first, so every later message to ViewerProc finds the Viewer.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&viewer));
    ShowTexts(dialog, *viewer.details);
    viewer.bold.reset(DerivedFont(dialog, 120));
    viewer.heading.reset(DerivedFont(dialog, 140));
    SendDlgItemMessageW(dialog, IDC_VIEWER_STATEMENT, WM_SETFONT, reinterpret_cast<WPARAM>(viewer.bold.get()), 0);
    SendDlgItemMessageW(dialog, IDC_VIEWER_NAME, WM_SETFONT, reinterpret_cast<WPARAM>(viewer.heading.get()), 0);
    // One brush, made once, returned on every WM_CTLCOLORSTATIC for the statement.
    const certview::Rgb back = certview::ColoursFor(viewer.details->validity).background;
    viewer.statementBackground.reset(CreateSolidBrush(RGB(back.red, back.green, back.blue)));
    viewer.picture.reset(CertificatePicture(viewer.module, viewer.pictureId));
    // The control does not delete a bitmap set through STM_SETIMAGE, so viewer.picture keeps
    // ownership.
    SendDlgItemMessageW(dialog, IDC_VIEWER_PICTURE, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(viewer.picture.get()));
    FitToWorkArea(dialog);
    // Focus is set here and WM_INITDIALOG returns FALSE, so the dialog manager does not move it.
    SetFocus(GetDlgItem(dialog, IDOK));
}

// Sets the DC's text and background colours and returns the brush. The dialog manager paints the
// control's background with the brush returned from a dialog procedure's WM_CTLCOLORSTATIC.
INT_PTR StatementColours(const Viewer& viewer, HDC context) {
    const certview::ValidityColours colours = certview::ColoursFor(viewer.details->validity);
    SetTextColor(context, RGB(colours.text.red, colours.text.green, colours.text.blue));
    SetBkColor(context, RGB(colours.background.red, colours.background.green, colours.background.blue));
    return reinterpret_cast<INT_PTR>(viewer.statementBackground.get());
}

void Command(HWND dialog, Viewer& viewer, int id) {
    if (id == IDOK || id == IDCANCEL) {
        // IDCANCEL arrives from Escape and from the close box, so both close like "&Fechar" does.
        EndDialog(dialog, 0);
    } else if (id == IDC_VIEWER_SAVE) {
        const std::optional<std::string> status = SaveCertificateThroughDialog(dialog, *viewer.der, *viewer.details);
        // A cancel (nullopt) leaves the last status. After a failure, the empty status clears it.
        if (status.has_value()) SetText(dialog, IDC_VIEWER_SAVE_STATUS, *status);
    }
}

INT_PTR CALLBACK ViewerProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        Initialise(dialog, *reinterpret_cast<Viewer*>(lParam));
        return FALSE;  // the focus is placed
    }
    auto* viewer = reinterpret_cast<Viewer*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no Viewer yet and get the default handling.
    if (viewer == nullptr) return FALSE;
    switch (message) {
        case WM_CTLCOLORSTATIC:
            // Every other static keeps the default colours.
            if (reinterpret_cast<HWND>(lParam) != GetDlgItem(dialog, IDC_VIEWER_STATEMENT)) return FALSE;
            return StatementColours(*viewer, reinterpret_cast<HDC>(wParam));
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // TCN_SELCHANGE is negative, while NMHDR stores its code as a UINT, hence the cast.
            if (header->idFrom != IDC_VIEWER_TABS || header->code != static_cast<UINT>(TCN_SELCHANGE)) return FALSE;
            ShowPage(dialog, static_cast<int>(SendMessageW(header->hwndFrom, TCM_GETCURSEL, 0, 0)));
            return TRUE;
        }
        case WM_COMMAND:
            // The low word of wParam is the control or menu id.
            Command(dialog, *viewer, LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int RunCertificateViewer(HINSTANCE module, int pictureId, const std::vector<std::uint8_t>& der,
                         const CertificateDetails& details) {
    Viewer viewer;
    // DialogBoxIndirectParamW is given no owner window. It returns -1 when the dialog cannot be
    // created, which becomes 1.
    viewer.module = module != nullptr ? module : GetModuleHandleW(nullptr);
    viewer.pictureId = pictureId;
    viewer.der = &der;
    viewer.details = &details;
    const std::vector<unsigned short> words = ViewerTemplate();
    const INT_PTR result = DialogBoxIndirectParamW(viewer.module, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                                   nullptr, ViewerProc, reinterpret_cast<LPARAM>(&viewer));
    return result == -1 ? 1 : 0;
}

}  // namespace win32ui
