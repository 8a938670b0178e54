// SPDX-License-Identifier: Apache-2.0
// "&Importar (*.cer)": copies DER X.509 certificate files onto the token, one library
// call per file. The files come from the batch list in "keldar.ini" (beside the settings
// on Linux, beside the program on Windows) when it names one, else from the file-open
// dialog.
#include <cstring>
#include <memory>

#include "commands/CommandText.h"
#include "commands/Commands.h"
#include "commands/FailureDetail.h"
#include "commands/ImportSupport.h"
#include "presence/PresenceMonitor.h"
#include "session/ClientSession.h"
#include "session/Settings.h"
#include "token/TokenLibrary.h"
#include "token/os/System.h"
#include "x509/RegularFile.h"

namespace {

constexpr char kSeparator[] = "/";
constexpr int kPieceExtension = 3;  // characters after the dot that end a name

// Description and pattern of each entry, then the end of the list: "*.cer", and "*" with
// an empty pattern.
const char kFilter[] = "*.cer\0*.cer\0*\0\0";
const char kIniName[] = "keldar.ini";
const char kSection[] = "Cert";

const char kBatchNotRegular[] = "O arquivo keldar.ini n\343o \351 um arquivo comum e n\343o foi lido.";

const char kImportFailed[] =
    "Erro ao importar certificado para o Keldar, verfique se o certificado \351 X.509 e codificado por DER";

// A token that refuses the write gets a second line: the file was not the cause.
void ImportOne(const char* path) {
    const int result = TokImportCertificate(path);
    if (result == 0) return;
    ShowErrorBoxWithDetail(kImportFailed, ImportFailureDetail(result));
}

// On Linux "keldar.ini" in the settings folder when it is there (the program's folder is
// the system's, /usr/bin), else, as earlier versions read it and as on Windows, the
// program's directory (up to and including its last separator) and "keldar.ini"; false
// when that path would not fit.
bool BuildIniPath(char* out) {
    if (os::ProgramFilesInUserSettings()) {
        const std::string user = os::JoinPath(SettingsFolder(), kIniName);
        if (user.size() < IMPORT_PATH_SIZE && RegularFileKind(user) != RegularFileResult::Missing) {
            std::memcpy(out, user.c_str(), user.size() + 1);
            return true;
        }
    }
    char modulePath[IMPORT_PATH_SIZE] = {};
    GetModuleFileNameA(Session().hInstance, modulePath, sizeof modulePath);
    const char* lastSeparator = std::strrchr(modulePath, kSeparator[0]);
    size_t directoryLength = lastSeparator != nullptr ? static_cast<size_t>(lastSeparator - modulePath) + 1 : 0;
    if (directoryLength + std::strlen(kIniName) > IMPORT_PATH_SIZE - 1) return false;
    std::memcpy(out, modulePath, directoryLength);
    out[directoryLength] = '\0';
    AppendText(out, IMPORT_PATH_SIZE, kIniName);
    return true;
}

// Whether "keldar.ini" is there but is not a regular file (a link is followed).
bool BatchFileRefused() {
    char iniPath[IMPORT_PATH_SIZE];
    return BuildIniPath(iniPath) && RegularFileKind(iniPath) == RegularFileResult::NotRegular;
}

// The batch's file-list text ("Path", one space, "Files", cut to the buffer), or false
// when "keldar.ini" names no batch.
bool ReadBatchList(char* fileList) {
    char iniPath[IMPORT_PATH_SIZE];
    if (!BuildIniPath(iniPath)) return false;
    char directory[IMPORT_PATH_SIZE];
    if (GetPrivateProfileStringA(kSection, "Path", "", directory, sizeof directory, iniPath) == 0) return false;
    char files[IMPORT_PATH_SIZE];
    if (GetPrivateProfileStringA(kSection, "Files", "", files, sizeof files, iniPath) == 0) return false;
    fileList[0] = '\0';
    AppendText(fileList, IMPORT_PATH_SIZE, directory);
    AppendText(fileList, IMPORT_PATH_SIZE, " ");
    AppendText(fileList, IMPORT_PATH_SIZE, files);
    return true;
}

// The chosen files one path each, so that names holding spaces reach the library whole.
// A backend that hands out only the file-list text gets the list's splitting instead.
void ImportChosenFiles(const char* fileList, const PathList& chosen) {
    if (chosen.count <= 0) {
        ImportCertificateList(fileList);
        return;
    }
    for (int i = 0; i < chosen.count && i < PathList::kMaxPaths; ++i) ImportOne(chosen.paths[i]);
}

// The front piece of a name list: up to and including the third character after its
// first dot, or the whole rest when fewer follow. Its length; the list must hold a dot.
size_t PieceLength(const char* names) {
    size_t dot = static_cast<size_t>(std::strchr(names, '.') - names);
    size_t length = std::strlen(names);
    if (length - dot - 1 < kPieceExtension) return length;
    return dot + 1 + kPieceExtension;
}

}  // namespace

void ImportCertificateCommand(HWND owner) {
    ClientSession& s = Session();
    KillTimer(s.hMainDlg, ID_PROBE_TIMER);
    // The command works on its own copy of the list from here on: a command started from
    // the main window while a box is open cannot change what this one imports.
    char fileList[IMPORT_PATH_SIZE];
    if (BatchFileRefused()) {
        // A FIFO, device or directory in its place is never opened: the person is told,
        // nothing is imported, and the window goes on as after an import.
        ShowErrorBox(kBatchNotRegular);
    } else if (ReadBatchList(fileList)) {
        ShowImportNotice();
        ImportCertificateList(fileList);
    } else {
        auto chosen = std::make_unique<PathList>();
        PrepareOpenFile(owner, kFilter, fileList, OFN_ALLOWMULTISELECT);
        if (!RunOpenFile(chosen.get())) return;
        ShowImportNotice();
        // Names keep the case they were chosen with: lowering them would name another
        // file on a file system that tells cases apart.
        ImportChosenFiles(fileList, *chosen);
    }
    s.refreshPending = 1;
    ProbeToken();
}

// A single path holds no space; otherwise the text is a directory and names, each name
// preceded by one space and ending three characters after its first dot.
void ImportCertificateList(const char* fileList) {
    char text[IMPORT_PATH_SIZE];
    CopyText(text, sizeof text, fileList);
    const char* firstSpace = std::strchr(text, ' ');
    if (firstSpace == nullptr) {
        ImportOne(text);
        return;
    }
    char directory[IMPORT_PATH_SIZE] = {};
    std::memcpy(directory, text, static_cast<size_t>(firstSpace - text));
    size_t directoryLength = std::strlen(directory);
    const char* separator = directoryLength > 0 && directory[directoryLength - 1] == kSeparator[0] ? "" : kSeparator;
    char names[IMPORT_PATH_SIZE];
    CopyText(names, sizeof names, firstSpace);
    while (std::strchr(names, '.') != nullptr) {
        size_t pieceLength = PieceLength(names);
        char piece[IMPORT_PATH_SIZE] = {};
        std::memcpy(piece, names, pieceLength);
        std::memmove(names, names + pieceLength, std::strlen(names + pieceLength) + 1);
        // The piece's first character is normally the space before the name.
        char path[IMPORT_PATH_SIZE];
        CopyText(path, sizeof path, directory);
        AppendText(path, sizeof path, separator);
        AppendText(path, sizeof path, piece + 1);
        ImportOne(path);
    }
}
