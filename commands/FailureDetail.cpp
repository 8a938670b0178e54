// SPDX-License-Identifier: Apache-2.0
// The texts of the second lines, in Windows-1252.
#include "commands/FailureDetail.h"

#include "commands/CommandText.h"
#include "token/TokenLibrary.h"

namespace {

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
const char kWriteRefused[] = "O token recusou a grava\347\343o: ele \351 somente leitura ou exige login.";

}  // namespace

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
            return nullptr;
    }
}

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
            return nullptr;
    }
}

const char* ImportFailureDetail(int result) { return result == TOK_ERR_WRITE_REFUSED ? kWriteRefused : nullptr; }

void ShowErrorBoxWithDetail(const char* text, const char* detail) {
    if (detail == nullptr) {
        ShowErrorBox(text);
        return;
    }
    char box[kBoxTextSize];
    ComposeText(box, sizeof box, text, "\n", detail);
    ShowErrorBox(box);
}
