// SPDX-License-Identifier: Apache-2.0
// The repository view: the tree of what the token holds, and what a person does in it.
#pragma once

#include "platform/Platform.h"
#include "session/ClientSession.h"

// Rebuilds the tree from the token's certificates, public keys and (with a PIN cached)
// private keys. Always 0.
int RefreshRepository();

// Tree notifications and the mouse messages of a drag, routed by the main window.
void OnTreeNotify(const NMHDR* header);
void OnDragMouseMove(LPARAM position);
void OnDragButtonUp();

// What a double-click view shows: the certificate named `label`, the ordinal-th of that
// name. The worker owns it.
struct ViewRequest {
    char label[SELECTED_LABEL_SIZE];
    int ordinal;
};
// The worker of a double-click view; its parameter is a ViewRequest made with new.
DWORD ViewCertificateThread(void* request);
// The status text of both view paths (the double click here, the button's command).
void SetStatusTextForView();
// The error box of both view paths when the token cannot show the certificate.
void ShowViewFailure();
