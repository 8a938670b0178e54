// SPDX-License-Identifier: Apache-2.0
// The texts of the second lines, in Windows-1252.
#include "commands/FailureDetail.h"

#include "commands/CommandText.h"
#include "token/TokenLibrary.h"
#include "token/pkcs11/LabelText.h"

namespace {

// Holds both the composed box text and the full-store line quoted inside it, so a long folder path
// can cut the box text to 1023 characters.
constexpr int kBoxTextSize = 1024;

const char kPinLocked[] = "O PIN/senha est\341 bloqueado (ou expirado) no token.";
const char kPinFinalTry[] =
    "Aten\347\343o: resta apenas uma tentativa; se o PIN/senha for digitado errado mais uma vez, o token "
    "ser\341 bloqueado.";
const char kPinCountLow[] = "O token j\341 registrou tentativas erradas de PIN/senha: restam poucas antes do bloqueio.";
const char kTokenBlank[] = "O token est\341 em branco (n\343o formatado): use \"Formatar\" antes de fazer o login.";
const char kNoSoPin[] =
    "Nenhum PIN do administrador (SoPin) est\341 configurado para este token; nada foi enviado a ele.";
const char kSoPinRefused[] = "O token recusou o PIN do administrador (SoPin) configurado.";
const char kSoPinLocked[] = "O PIN do administrador (SO) deste token est\341 bloqueado; nada foi enviado a ele.";
const char kSoPinFinalTry[] =
    "Resta apenas uma tentativa do PIN do administrador (SO) deste token; para n\343o bloque\341-lo, nada foi "
    "enviado a ele.";
const char kStoreFullPrefix[] = "O disco est\341 cheio: n\343o h\341 espa\347o livre para os arquivos do token em \"";
const char kStoreFullSuffix[] = "\". Libere espa\347o nesse disco e tente de novo.";
const char kStoreFull[] = "O disco onde ficam os arquivos do token est\341 cheio. Libere espa\347o e tente de novo.";
const char kWriteRefused[] = "O token recusou a grava\347\343o: ele \351 somente leitura ou exige login.";

}  // namespace

// Any code not named here goes on to StoreFullDetail. That returns null for everything but a full
// store, and a null detail leaves the box with its first line only.
const char* LoginFailureDetail(int result) {
    switch (result) {
        case TOK_ERR_PIN_BLOCKED:
            return kPinLocked;
        case TOK_ERR_PIN_FINAL_TRY:
            return kPinFinalTry;
        case TOK_ERR_PIN_COUNT_LOW:
            return kPinCountLow;
        case TOK_ERR_NOT_FORMATTED:
            return kTokenBlank;
        default:
            return StoreFullDetail(result);
    }
}

// Same fallback as the login codes: SO PIN refusals get their own line, a full store its folder,
// and any other code no second line.
const char* FormatFailureDetail(int result) {
    switch (result) {
        case TOK_ERR_NO_SO_PIN:
            return kNoSoPin;
        case TOK_ERR_PIN_REFUSED:
            return kSoPinRefused;
        case TOK_ERR_SO_PIN_LOCKED:
            return kSoPinLocked;
        case TOK_ERR_SO_PIN_FINAL_TRY:
            return kSoPinFinalTry;
        default:
            return StoreFullDetail(result);
    }
}

// A write refusal and a full store are the only import failures that get a second line.
const char* ImportFailureDetail(int result) {
    return result == TOK_ERR_WRITE_REFUSED ? kWriteRefused : StoreFullDetail(result);
}

// The null answer for every other code is what lets the three callers above fall back to it.
const char* StoreFullDetail(int result) {
    if (result != TOK_ERR_STORE_FULL) return nullptr;
    const std::string folder = TokStoreFolder();
    // When the token library names no folder, a fixed line without a path is used.
    if (folder.empty()) return kStoreFull;
    // Boxes are shown on the main thread, one at a time.
    static char line[kBoxTextSize];
    // Every call rewrites the same static buffer, so a pointer from an earlier call then shows the
    // newest text.
    ComposeText(line, sizeof line, kStoreFullPrefix, LabelToDisplay(folder), kStoreFullSuffix);
    return line;
}

// A null detail shows the text alone. Otherwise text, a line break and the detail share one box,
// cut together at kBoxTextSize less one.
void ShowErrorBoxWithDetail(const char* text, const char* detail) {
    if (detail == nullptr) {
        ShowErrorBox(text);
        return;
    }
    char box[kBoxTextSize];
    ComposeText(box, sizeof box, text, "\n", detail);
    ShowErrorBox(box);
}
