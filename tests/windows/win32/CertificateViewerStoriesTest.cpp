// SPDX-License-Identifier: Apache-2.0
// The native certificate viewer under the system's dialog manager: this thread opens it
// as the client does (and waits in it), a second one plays the person. What each page
// shows of an ICP-Brasil certificate, the tabs, the statement's colour, and saving to DER
// and PEM through the system's save dialog, with the question before a file is replaced.
#define KELDAR_WIN32_QUALIFIED
#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "StoryDriver.h"
#include "WindowPicture.h"
#include "platform/win32/CertificateViewer.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Backend.h"
#include "res/Resources.h"
#include "tests/support/TestPki.h"

namespace {

using namespace story;
using namespace win32ui;
using testpki::Bytes;

const std::wstring kSaveCaption = L"Salvar certificado";

// The fingerprint in the viewer's notation ("AB:CD:...").
std::wstring Fingerprint(const Bytes& der, const EVP_MD* digest) {
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EXPECT_EQ(EVP_Digest(der.data(), der.size(), value, &size, digest, nullptr), 1);
    std::wstring text;
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    for (unsigned int i = 0; i < size; ++i) {
        if (i > 0) text += L':';
        text += kHex[value[i] >> 4];
        text += kHex[value[i] & 0xF];
    }
    return text;
}

// A control's whole text.
std::wstring AllText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A page's text with the continuation lines of its values joined (long hex values).
std::wstring Joined(std::wstring text) {
    for (std::size_t at; (at = text.find(L"\r\n    ")) != std::wstring::npos;) text.erase(at, 6);
    return text;
}

bool Has(const std::wstring& text, const std::wstring& part) { return text.find(part) != std::wstring::npos; }

std::wstring TabText(HWND tabs, int index) {
    wchar_t text[64] = {};
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = text;
    tab.cchTextMax = 64;
    SendMessageW(tabs, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&tab));
    return text;
}

// A click on a tab, as the mouse gives it.
void ClickTab(HWND tabs, int index) {
    RECT rect{};
    SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
    const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    PostMessageW(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(tabs, WM_LBUTTONUP, 0, at);
}

// The colour the viewer paints a static control's text in.
COLORREF TextColourOf(HWND dialog, HWND control) {
    HDC context = CreateCompatibleDC(nullptr);
    SetTextColor(context, RGB(0, 0, 0));
    SendMessageW(dialog, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(context), reinterpret_cast<LPARAM>(control));
    const COLORREF colour = GetTextColor(context);
    DeleteDC(context);
    return colour;
}

bool Visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != 0; }

std::string WindowsPath(const std::string& path) {
    char full[MAX_PATH] = {};
    GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return full;
}

Bytes FileBytes(const std::string& path) {
    try {
        return testpki::ReadFileBytes(path);
    } catch (const std::exception&) {
        return {};
    }
}

class CertificateViewerStories : public ::testing::Test {
protected:
    void SetUp() override {
        m_backend = std::make_unique<Win32Backend>(ClientResources());
        gui = GetCurrentThreadId();
    }

    // Opens the viewer on this thread as the client does, while the story plays on a
    // second one; whatever the story leaves open is closed. The viewer's answer.
    int Play(const Bytes& der, const std::function<void()>& play) {
        std::atomic<bool> done{false};
        std::thread player([&] {
            play();
            CloseAllBut(gui, nullptr);
            done = true;
        });
        const int answer = m_backend->ShowCertificateViewer(der.data(), der.size());
        player.join();
        EXPECT_TRUE(done);
        return answer;
    }

    // Chooses a file in the system's save dialog: the name typed, the filter picked.
    void SaveAs(HWND viewer, const std::string& path, int filterIndex) {
        Click(GetDlgItem(viewer, IDC_VIEWER_SAVE));
        HWND dialog = WaitForDialog(gui, kSaveCaption);
        ASSERT_NE(dialog, nullptr);
        HWND filters = GetDlgItem(dialog, cmb1);
        SendMessageW(filters, CB_SETCURSEL, static_cast<WPARAM>(filterIndex), 0);
        // The dialog takes the choice when the list closes on it.
        for (WORD notice : {CBN_SELCHANGE, CBN_SELENDOK})
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, notice), reinterpret_cast<LPARAM>(filters));
        const std::wstring name = Utf8ToWide(path);
        for (int id : {cmb13, edt1}) {
            if (GetDlgItem(dialog, id) != nullptr) SetDlgItemTextW(dialog, id, name.c_str());
        }
        Answer(dialog, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }));
    }

    DWORD gui = 0;

private:
    std::unique_ptr<Win32Backend> m_backend;
};

TEST_F(CertificateViewerStories, ItsPagesShowTheCertificateAndItsIcpBrasilFields) {
    const testpki::TestCertificate authority = testpki::MakeCertificate(
        {.commonName = "AC Keldar de Teste", .basicConstraints = "critical,CA:TRUE,pathlen:0"});
    const testpki::TestCertificate certificate = testpki::MakeCertificate(
        {.commonName = "JOAO DA SILVA:12345678909",
         .extraSubject = {{"O", "ICP-Brasil"}, {"C", "BR"}},
         .serialHex = "7F3A9C0011223344556677889900AABBCCDDEEFF",
         .icpPerson = testpki::IcpPerson{.birthDate = "07091985", .cpf = "12345678909", .rg = "4567890"},
         .keyUsage = "critical,digitalSignature,nonRepudiation",
         .issuer = &authority});
    const Bytes& der = certificate.der;
    const int answer = Play(der, [&] {
        HWND viewer = WaitForDialog(gui, L"Certificado \u2014 JOAO DA SILVA:12345678909");
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(GetWindow(viewer, GW_OWNER), nullptr);
        EXPECT_EQ(TextOf(GetDlgItem(viewer, IDC_VIEWER_NAME)), L"JOAO DA SILVA:12345678909");
        EXPECT_EQ(TextOf(GetDlgItem(viewer, IDC_VIEWER_ISSUER)), L"Emitido por: AC Keldar de Teste");
        EXPECT_NE(SendDlgItemMessageW(viewer, IDC_VIEWER_PICTURE, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);

        HWND tabs = GetDlgItem(viewer, IDC_VIEWER_TABS);
        ASSERT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
        EXPECT_EQ(TabText(tabs, 0), L"Geral");
        EXPECT_EQ(TabText(tabs, 1), L"Detalhes");
        EXPECT_EQ(TabText(tabs, 2), L"ICP-Brasil");

        // Geral: the statement in green, then the dates, serial and fingerprints.
        HWND statement = GetDlgItem(viewer, IDC_VIEWER_STATEMENT);
        EXPECT_TRUE(TextOf(statement).starts_with(L" V\u00e1lido at\u00e9 ")) << TextOf(statement).size();
        const COLORREF green = TextColourOf(viewer, statement);
        EXPECT_TRUE(GetGValue(green) > GetRValue(green) && GetGValue(green) > GetBValue(green));
        EXPECT_TRUE(Visible(viewer, IDC_VIEWER_GENERAL));
        EXPECT_FALSE(Visible(viewer, IDC_VIEWER_DETAILS));
        const std::wstring general = Joined(AllText(GetDlgItem(viewer, IDC_VIEWER_GENERAL)));
        EXPECT_TRUE(Has(general, L"Emitido para: JOAO DA SILVA:12345678909\r\n"));
        EXPECT_TRUE(Has(general, L"Emitido por: AC Keldar de Teste\r\n"));
        EXPECT_TRUE(Has(general,
                        L"N\u00famero de s\u00e9rie:7F:3A:9C:00:11:22:33:44:55:66:77:88:99:00:AA:BB:"
                        L"CC:DD:EE:FF\r\n"));
        EXPECT_TRUE(Has(general, L"Impress\u00e3o digital SHA-1:" + Fingerprint(der, EVP_sha1())));
        EXPECT_TRUE(Has(general, L"Impress\u00e3o digital SHA-256:" + Fingerprint(der, EVP_sha256())));
        EXPECT_TRUE(Has(general, L"V\u00e1lido a partir de: "));

        // Detalhes: a value of several lines under its name, indented.
        const std::wstring details = AllText(GetDlgItem(viewer, IDC_VIEWER_DETAILS));
        EXPECT_TRUE(Has(details,
                        L"Assunto:\r\n    Nome comum (CN): JOAO DA SILVA:12345678909\r\n    Organiza\u00e7\u00e3o "
                        L"(O): ICP-Brasil\r\n    Pa\u00eds (C): BR\r\n"));
        EXPECT_TRUE(Has(details, L"Chave p\u00fablica: EC (P-256), 256 bits"));
        EXPECT_TRUE(Has(details, L"Uso da chave:\r\n    Assinatura digital\r\n    N\u00e3o rep\u00fadio"));
        EXPECT_TRUE(Has(details, L"Uso estendido da chave: (ausente)"));

        // The ICP-Brasil tab, clicked, shows its page alone.
        ClickTab(tabs, 2);
        ASSERT_TRUE(WaitUntil([&] { return Visible(viewer, IDC_VIEWER_ICP); }));
        EXPECT_FALSE(Visible(viewer, IDC_VIEWER_GENERAL));
        EXPECT_FALSE(IsWindowVisible(statement));
        const std::wstring icp = AllText(GetDlgItem(viewer, IDC_VIEWER_ICP));
        EXPECT_TRUE(Has(icp, L"Data de nascimento: 07/09/1985\r\n"));
        EXPECT_TRUE(Has(icp, L"CPF: 123.456.789-09\r\n"));
        EXPECT_TRUE(Has(icp, L"RG: 000000004567890"));

        // Its picture, on the first page, beside the test program (certificate-viewer-windows.bmp).
        ClickTab(tabs, 0);
        ASSERT_TRUE(WaitUntil([&] { return Visible(viewer, IDC_VIEWER_GENERAL); }));
        RedrawWindow(viewer, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Sleep(500);
        EXPECT_GT(SaveWindowPicture(viewer, "certificate-viewer-windows.bmp"), 16);

        // Escape closes it; the thread that opened it goes on.
        PressKey(GetDlgItem(viewer, IDOK), VK_ESCAPE);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(viewer); }));
    });
    EXPECT_EQ(answer, 0);
}

TEST_F(CertificateViewerStories, AnExpiredCertificateHasTwoTabsAndARedStatementAndOtherBytesOpenNothing) {
    const testpki::TestCertificate certificate =
        testpki::MakeCertificate({.commonName = "Vencido", .notBeforeOffset = -400L * 86400, .notAfterOffset = -86400});
    const int answer = Play(certificate.der, [&] {
        HWND viewer = WaitForDialog(gui, L"Certificado \u2014 Vencido");
        ASSERT_NE(viewer, nullptr);
        EXPECT_EQ(SendDlgItemMessageW(viewer, IDC_VIEWER_TABS, TCM_GETITEMCOUNT, 0, 0), 2);
        HWND statement = GetDlgItem(viewer, IDC_VIEWER_STATEMENT);
        EXPECT_TRUE(TextOf(statement).starts_with(L" Expirado em "));
        const COLORREF red = TextColourOf(viewer, statement);
        EXPECT_TRUE(GetRValue(red) > 2 * GetGValue(red) && GetRValue(red) > 2 * GetBValue(red));
        PressKey(GetDlgItem(viewer, IDOK), VK_RETURN);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(viewer); }));
    });
    EXPECT_EQ(answer, 0);

    Bytes trailing = certificate.der;
    trailing.push_back(0);
    const Bytes garbage = {0x30, 0x03, 0x02, 0x01};
    EXPECT_NE(Play(trailing, [] {}), 0);
    EXPECT_NE(Play(garbage, [] {}), 0);
    EXPECT_TRUE(VisibleWindows(gui).empty());
}

TEST_F(CertificateViewerStories, SavesDerOrPemAsTheFilterOrSuffixSaysAndAsksBeforeReplacing) {
    const testpki::TestCertificate certificate = testpki::MakeCertificate({.commonName = "Maria Souza"});
    const Bytes& der = certificate.der;
    const testpki::TempDir folder;
    const std::string base = WindowsPath(folder.path()) + "\\maria";
    Play(der, [&] {
        HWND viewer = WaitForDialog(gui, L"Certificado \u2014 Maria Souza");
        ASSERT_NE(viewer, nullptr);
        HWND status = GetDlgItem(viewer, IDC_VIEWER_SAVE_STATUS);

        // No suffix and the PEM filter: a .pem file.
        const auto saved = [&](const char* suffix, const wchar_t* format) {
            return L"Certificado salvo em \u201c" + Utf8ToWide(base + suffix) + L"\u201d (" + format + L").";
        };
        SaveAs(viewer, base, 1);
        ASSERT_TRUE(WaitUntil([&] { return !TextOf(status).empty(); }));
        EXPECT_EQ(TextOf(status), saved(".pem", L"PEM"));
        EXPECT_EQ(FileBytes(base + ".pem"), testpki::ToBytes(testpki::CertificatePem(der)));

        // The .cer suffix under the PEM filter: DER, as the suffix says.
        SaveAs(viewer, base + ".cer", 1);
        ASSERT_TRUE(WaitUntil([&] { return TextOf(status) == saved(".cer", L"DER"); }));
        EXPECT_EQ(FileBytes(base + ".cer"), der);

        // The same name again: the question, answered No, leaves the file as it was.
        const Bytes kept = {'k', 'e', 'p', 't'};
        testpki::WriteFile(folder.path(), "maria.cer", kept);
        SaveAs(viewer, base + ".cer", 0);
        HWND question = WaitForDialog(gui, kSaveCaption);
        ASSERT_NE(question, nullptr);
        EXPECT_TRUE(Has(BoxMessage(question), L"j\u00e1 existe. Deseja substitu\u00ed-lo?"));
        Answer(question, IDNO);
        ASSERT_TRUE(WaitUntil([&] { return FindDialog(gui, kSaveCaption) == nullptr; }));
        EXPECT_EQ(FileBytes(base + ".cer"), kept);
        // Answered Yes, it is replaced.
        SaveAs(viewer, base + ".cer", 0);
        question = WaitForDialog(gui, kSaveCaption);
        ASSERT_NE(question, nullptr);
        Answer(question, IDYES);
        ASSERT_TRUE(WaitUntil([&] { return FileBytes(base + ".cer") == der; }));
        Answer(viewer, IDOK);
    });
}

}  // namespace
