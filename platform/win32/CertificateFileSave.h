// SPDX-License-Identifier: Apache-2.0
// "Salvar..." of the native certificate viewer: the system's save dialog (the two formats
// as its filters, the certificate's name suggested), the question before a file is
// replaced, and an atomic write: a temporary file in the target's folder, renamed over
// the target only once it is complete, so a failure leaves the target as it was.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/CertificateTexts.h"

namespace win32ui {

// Asks where to save and saves there. Returns the text for the viewer's status line
// (UTF-8): what was saved where, or empty after a failure, which a box owned by the viewer
// has told; nothing when the person cancelled.
std::optional<std::string> SaveCertificateThroughDialog(HWND viewer, const std::vector<std::uint8_t>& der,
                                                        const CertificateDetails& details);

// Writes the certificate's file at target (UTF-8 path); false with why when it fails.
bool WriteCertificateFile(const certview::SaveTarget& target, const std::vector<std::uint8_t>& der,
                          certview::SaveFailure& why);

}  // namespace win32ui
