// SPDX-License-Identifier: Apache-2.0
// The commands behind the main window's buttons, each run on the main window's thread.
// Every command stops the probe timer as its first step.
#pragma once

#include "platform/Platform.h"

void ViewCertificateCommand();  // "&Ver detalhes"

void LoginCommand();  // "&Configurar"
INT_PTR LoginDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void FormatCommand();       // "&Formatar"
void ModifyLabelCommand();  // "&Modificar Label"
INT_PTR LabelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void DeleteCertificateCommand();  // "&Excluir Certificado"

void ImportCertificateCommand(HWND owner);  // "&Importar (*.cer)"
// Splits a file-list text into paths and imports each, one error box per failure.
void ImportCertificateList(const char* fileList);

void ImportPkcs12Command(HWND owner);  // "Importar &PKCS#12"
INT_PTR Pkcs12DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
