// SPDX-License-Identifier: Apache-2.0
// The text of a refused file (RefusedFile.h).
#include "token/softtoken/RefusedFile.h"

#include "token/pkcs11/LabelText.h"

namespace {

// Wraps the path, after LabelToDisplay, in double quotes; used for the refused file and for the
// folder blamed.
std::string Shown(const std::string& path) { return "\"" + LabelToDisplay(path) + "\""; }

}  // namespace

// An empty culprit, or one equal to path, blames the file itself. Any other culprit is a folder
// above the file that other accounts can change, and that folder is named in the text.
std::string RefusedFileText(const std::string& what, const std::string& path, const os::OwnershipCheck& check) {
    const std::string why = check.culprit.empty() || check.culprit == path
                                ? "n\xE3o \xE9 um arquivo comum do usu\xE1rio, protegido contra altera\xE7\xF5"
                                  "es por outras contas"
                                : "a pasta " + Shown(check.culprit) + " pode ser alterada por outras contas";
    return what + " " + Shown(path) + " n\xE3o foi usado: " + why +
           ". O arquivo foi mantido como est\xE1, para que voc\xEA o examine.";
}
