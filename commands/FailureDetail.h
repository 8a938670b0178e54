// SPDX-License-Identifier: Apache-2.0
// The second line of an error box: what the token said, where its answer changes what
// the person should do next (a PIN about to lock, a blank token, a token that does not
// take writes, an SO PIN the client will not guess). The first line stays the command's
// own message.
#pragma once

// The line for a refused login or PIN change; nullptr when the result says no more.
const char* LoginFailureDetail(int result);
// The line for a refused format; nullptr when the result says no more.
const char* FormatFailureDetail(int result);
// The line for a refused certificate import; nullptr when the result says no more.
const char* ImportFailureDetail(int result);
// The line for any command the disk holding the token's files had no room for (it
// names the folder); nullptr for any other result. The three above give it too.
const char* StoreFullDetail(int result);

// The error box (caption "Erro", error icon) with text, and detail on a line of its own
// when there is one.
void ShowErrorBoxWithDetail(const char* text, const char* detail);
