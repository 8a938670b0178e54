// SPDX-License-Identifier: Apache-2.0
// Saving a certificate from the native viewer.
#define KELDAR_WIN32_QUALIFIED
#include "CertificateFileSave.h"

#include <commdlg.h>

#include <exception>
#include <memory>
#include <string>

#include "WideText.h"

namespace win32ui {
namespace {

using certview::CertificateFormat;
using certview::SaveFailure;

// Capacity, in wide characters, of the buffer the save dialog writes the chosen path into. A path
// that does not fit makes GetSaveFileNameW return 0, which ChoosePath treats like a cancel.
constexpr DWORD kPathCapacity = 1024;

// CreateFileW reports failure as INVALID_HANDLE_VALUE rather than null, so the deleter must skip
// that value itself. unique_ptr already skips a null handle.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// The file dialog's filter list: name, patterns, ... ending with an empty name.
std::wstring FilterList() {
    // Built as name, null, patterns, null: DER first, then PEM. So DER is filter index 1 and PEM
    // is index 2, which ChoosePath relies on. The extra null appended at the end, plus the
    // string's own terminator, ends the list.
    std::wstring list;
    for (CertificateFormat format : {CertificateFormat::Der, CertificateFormat::Pem}) {
        list += Utf8ToWide(certview::SaveFilterName(format)) + L'\0';
        list += Utf8ToWide(certview::SaveFilterPatterns(format)) + L'\0';
    }
    return list + L'\0';
}

// The folder part of a path ("." when it has none).
std::wstring FolderOf(const std::wstring& path) {
    // Examples: "C:\\a\\b.cer" gives "C:\\a". "C:\\b.cer" gives "C:\\", since the character before
    // the slash is ':', and keeping the slash names the drive's root rather than its current
    // folder. "\\b.cer" gives "\\", and "b.cer" gives ".".
    const std::size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    return slash == 0 || path[slash - 1] == L':' ? path.substr(0, slash + 1) : path.substr(0, slash);
}

// A single WriteFile call: a short write counts as a failure. The flush puts the data on disk
// before the caller renames the file over the target.
bool WriteAll(HANDLE file, const std::vector<std::uint8_t>& bytes) {
    DWORD written = 0;
    return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
           written == bytes.size() && FlushFileBuffers(file) != 0;
}

// The file is written next to its target, then moved over it.
bool WriteThroughTemporary(const std::wstring& path, const std::vector<std::uint8_t>& content, SaveFailure& why) {
    // With 0 as the unique number, GetTempFileNameW creates an empty file under a fresh name in
    // the target's own folder. The later move is therefore a rename on one volume.
    wchar_t temporary[MAX_PATH + 1] = {};
    if (GetTempFileNameW(FolderOf(path).c_str(), L"kcs", 0, temporary) == 0) {
        why = SaveFailure::CannotCreate;
        return false;
    }
    // The inner scope closes the handle before the file is moved or deleted. The file was opened
    // with no sharing, so both would fail while it is open. CREATE_ALWAYS overwrites the empty
    // file that GetTempFileNameW made.
    bool written = false;
    {
        const FileHandle file(
            CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        written = file.get() != INVALID_HANDLE_VALUE && WriteAll(file.get(), content);
    }
    if (!written) {
        // The temporary is removed so a failed save leaves only the untouched target behind.
        DeleteFileW(temporary);
        why = SaveFailure::WriteFailed;
        return false;
    }
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move itself is on disk.
    if (MoveFileExW(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        DeleteFileW(temporary);
        why = SaveFailure::CannotReplace;
        return false;
    }
    return true;
}

// The path the person chose, or nothing; filter receives the format of the filter chosen.
// The name is suggested without a suffix, so the filter chosen gives it one.
bool ChoosePath(HWND viewer, const CertificateDetails& details, std::wstring& path, CertificateFormat& filter) {
    // The suggested name ends in a four-character suffix, which is cut off: "Name.cer" becomes
    // "Name".
    std::string suggested = certview::SuggestedFileName(details);
    suggested.erase(suggested.size() - 4);  // ".cer"
    std::wstring buffer = Utf8ToWide(suggested);
    // The dialog edits this buffer in place, so it is padded with nulls to the capacity it is told
    // of. c_str later reads up to the first null.
    buffer.resize(kPathCapacity, L'\0');
    const std::wstring filters = FilterList();
    const std::wstring title = Utf8ToWide(certview::SaveCaption());
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = viewer;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = kPathCapacity;
    dialog.lpstrTitle = title.c_str();
    // The question about replacing a file is asked after the suffix is settled.
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    // Cancel and dialog errors both return 0, and both count as no choice.
    if (GetSaveFileNameW(&dialog) == 0) return false;
    path.assign(buffer.c_str());
    // nFilterIndex is 1-based and follows FilterList's order; any index other than 2 counts as
    // DER.
    filter = dialog.nFilterIndex == 2 ? CertificateFormat::Pem : CertificateFormat::Der;
    return !path.empty();
}

int Box(HWND owner, const std::string& text, const wchar_t* caption, UINT type) {
    return MessageBoxW(owner, Utf8ToWide(text).c_str(), caption, type);
}

}  // namespace

// The checks run before any temporary file exists. In order: a target that is a folder gives
// IsFolder, a missing parent gives NoFolder, and content that cannot be produced gives
// NotConverted.
bool WriteCertificateFile(const certview::SaveTarget& target, const std::vector<std::uint8_t>& der, SaveFailure& why) {
    const std::wstring path = Utf8ToWide(target.path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        why = SaveFailure::IsFolder;
        return false;
    }
    const DWORD folder = GetFileAttributesW(FolderOf(path).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES || (folder & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        why = SaveFailure::NoFolder;
        return false;
    }
    const std::vector<std::uint8_t> content = certview::CertificateFileContent(der, target.format);
    if (content.empty()) {
        why = SaveFailure::NotConverted;
        return false;
    }
    return WriteThroughTemporary(path, content, why);
}

std::optional<std::string> SaveCertificateThroughDialog(HWND viewer, const std::vector<std::uint8_t>& der,
                                                        const CertificateDetails& details) {
    std::wstring chosen;
    CertificateFormat filter = CertificateFormat::Der;
    if (!ChoosePath(viewer, details, chosen, filter)) return std::nullopt;
    // The resolved target can differ from the chosen path, so everything below uses target.path.
    const certview::SaveTarget target = certview::ResolveSaveTarget(WideToUtf8(chosen), filter);
    const std::wstring path = Utf8ToWide(target.path);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Only an existing file prompts the question. A folder falls through to WriteCertificateFile,
    // which reports IsFolder. MB_DEFBUTTON2 makes "No" the default.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::wstring caption = Utf8ToWide(certview::SaveCaption());
        const UINT question = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
        if (Box(viewer, certview::ReplaceQuestionText(target.path), caption.c_str(), question) != IDYES)
            return std::nullopt;
    }
    SaveFailure why = SaveFailure::Other;
    bool written = false;
    std::string failure;
    // Any exception thrown while writing or composing the failure text is reported with the
    // out-of-memory text.
    try {
        written = WriteCertificateFile(target, der, why);
        if (!written) failure = certview::SaveFailureText(target.path, why);
    } catch (const std::exception&) {
        failure = certview::SaveOutOfMemoryText();
    }
    if (!written) {
        Box(viewer, failure, L"Erro", MB_OK | MB_ICONERROR);
        // An empty status tells the caller that a box has already reported the failure; nullopt is
        // kept for a cancel.
        return std::string();
    }
    return certview::SavedText(target.path, target.format);
}

}  // namespace win32ui
