// SPDX-License-Identifier: Apache-2.0
// The file-open record of the import commands, and the notice shown before an import.
#include "commands/ImportSupport.h"

#include "session/ClientSession.h"
#include "session/StatusLine.h"

namespace {
constexpr DWORD kOpenFileRecordSize = 76;

const char kImporting[] = "Aguarde, importando o certificado para o Keldar...";
const char kImportNotice[] = "Aviso, est\341 oper\347\343o deve levar alguns segundos, pressione (OK) para prosseguir.";
}  // namespace

void PrepareOpenFile(HWND owner, const char* filter, char* file, DWORD flags) {
    OPENFILENAMEA& record = Session().openFile;
    record = OPENFILENAMEA{};
    record.lStructSize = kOpenFileRecordSize;
    record.hwndOwner = owner;
    record.lpstrFilter = filter;
    record.nFilterIndex = 1;
    file[0] = '\0';
    record.lpstrFile = file;
    record.nMaxFile = IMPORT_PATH_SIZE;
    record.Flags = flags;
}

bool RunOpenFile(PathList* selectedPaths) {
    OPENFILENAMEA& record = Session().openFile;
    record.lpSelectedPaths = selectedPaths;
    BOOL chosen = GetOpenFileNameA(&record);
    record.lpstrFile = nullptr;
    record.lpSelectedPaths = nullptr;
    return chosen != FALSE;
}

// However the box is closed, the import goes on.
void ShowImportNotice() {
    SetStatusText(kImporting);
    MessageBoxA(nullptr, kImportNotice, "Keldar", MB_OK);
}
