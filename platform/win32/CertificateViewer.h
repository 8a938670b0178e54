// SPDX-License-Identifier: Apache-2.0
// The native certificate viewer: a dialog of the system's dialog manager, built in memory
// in the templates' font, showing what every backend's viewer shows (platform/
// CertificateTexts.h). At the top the certificate's picture, its name and its issuer;
// under them the common controls' tabs "Geral" (the validity statement in its colours,
// then the certificate's dates, serial and fingerprints), "Detalhes" (every attribute,
// the key and the extensions) and "ICP-Brasil" (when the certificate has such fields),
// each page a read-only text whose lines can be selected and copied; at the bottom the
// outcome of the last save, "&Salvar..." (DER or PEM, through the system's save dialog)
// and "&Fechar". Enter and Escape close it.
//
// It has no owner: every other window of the program stays usable while it is open, and
// the thread that opened it waits in its loop until it is closed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "x509/CertificateDetails.h"

namespace win32ui {

// The viewer's controls (the tests find them by these ids).
enum CertificateViewerControl : int {
    IDC_VIEWER_PICTURE = 1001,
    IDC_VIEWER_NAME = 1002,
    IDC_VIEWER_ISSUER = 1003,
    IDC_VIEWER_STATEMENT = 1004,
    IDC_VIEWER_GENERAL = 1005,  // the pages' texts, one edit control each
    IDC_VIEWER_DETAILS = 1006,
    IDC_VIEWER_ICP = 1007,
    IDC_VIEWER_SAVE_STATUS = 1008,
    IDC_VIEWER_SAVE = 1009,
    IDC_VIEWER_TABS = 1010,
};

// Shows the viewer for der (decoded as details, details.ok expected) and returns when it
// is closed: 0, or non-zero when the window could not be made. The first 32-pixel picture
// of the bitmap pictureId in module heads it (0: no picture).
int RunCertificateViewer(HINSTANCE module, int pictureId, const std::vector<std::uint8_t>& der,
                         const CertificateDetails& details);

}  // namespace win32ui
