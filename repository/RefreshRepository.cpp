// SPDX-License-Identifier: Apache-2.0
// The tree builder. It rebuilds the tree from scratch: the placeholder entry, then each
// certificate at top level, then each public key and (with a PIN cached) each private
// key under the first top-level entry whose whole text equals the key's label. How the
// private-key pass ends decides whether the tree is enabled again, whether the probe
// timer runs at 1000 ms, and whether the session is reset.
#include <cstring>

#include "repository/Repository.h"
#include "session/ClientSession.h"
#include "token/TokenLibrary.h"
#include "x509/SecureBytes.h"

namespace {

constexpr int NAME_BUFFER_SIZE = 52;
constexpr int ENTRY_TEXT_SIZE = 256;
constexpr int ENTRY_TEXT_CAPACITY = 255;
constexpr int PIN_BUFFER_SIZE = 256;
constexpr int CERTIFICATE_FILL = 50;

// Both suffixes are 16 characters in Windows-1252.
constexpr char PUBLIC_KEY_SUFFIX[] = " - Chave P\372blica";
constexpr char PRIVATE_KEY_SUFFIX[] = " - Chave Privada";
// Stands where a PIN would be when public keys are listed: no user PIN goes there.
constexpr char PLACEHOLDER_PIN[] = "pub";

constexpr int CERTIFICATE_IMAGE = 0;
constexpr int CERTIFICATE_SELECTED_IMAGE = 1;
constexpr int PUBLIC_KEY_IMAGE = 2;
constexpr int PRIVATE_KEY_IMAGE = 3;

enum class Ending { NoPin, SessionFailed, PinRefused, Completed };

void ClearTree() {
    ClientSession& s = Session();
    TreeView_DeleteAllItems(s.hTree);
    s.currentItem = nullptr;
}

HTREEITEM InsertEntry(HTREEITEM parent, HTREEITEM insertAfter, char* text) {
    ClientSession& s = Session();
    s.insertRecord.hParent = parent;
    s.insertRecord.hInsertAfter = insertAfter;
    s.insertRecord.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    s.insertRecord.item.pszText = text;
    HTREEITEM item = TreeView_InsertItem(s.hTree, &s.insertRecord);
    UpdateWindow(s.hMainDlg);
    return item;
}

void SetImages(int image, int selectedImage) {
    ClientSession& s = Session();
    s.insertRecord.item.iImage = image;
    s.insertRecord.item.iSelectedImage = selectedImage;
}

HTREEITEM FirstVisibleEntry() { return TreeView_GetNextItem(Session().hTree, nullptr, TVGN_FIRSTVISIBLE); }

// The first visible entry whose whole text equals the label, walking from cursorItem.
HTREEITEM FindParent(const char* label) {
    ClientSession& s = Session();
    char entryText[ENTRY_TEXT_SIZE];
    for (HTREEITEM item = s.cursorItem; item != nullptr; item = TreeView_GetNextItem(s.hTree, item, TVGN_NEXTVISIBLE)) {
        entryText[0] = '\0';
        s.itemQuery.mask = TVIF_TEXT;
        s.itemQuery.hItem = item;
        s.itemQuery.pszText = entryText;
        s.itemQuery.cchTextMax = ENTRY_TEXT_CAPACITY;
        if (!TreeView_GetItem(s.hTree, &s.itemQuery)) continue;
        if (std::strcmp(s.itemQuery.pszText, label) == 0) return item;
    }
    return nullptr;
}

// Appends the suffix in place; the whole text never exceeds the buffer less one.
void AppendSuffix(char* label, const char* suffix) {
    label[NAME_BUFFER_SIZE - 1] = '\0';
    size_t length = std::strlen(label);
    for (size_t i = 0; suffix[i] != '\0' && length < NAME_BUFFER_SIZE - 1; ++i) label[length++] = suffix[i];
    label[length] = '\0';
}

// Adds one key entry under its parent, at top level when none matches, or not at all
// when the tree is empty.
void InsertKeyEntry(char* label, const char* suffix) {
    ClientSession& s = Session();
    label[NAME_BUFFER_SIZE - 1] = '\0';
    HTREEITEM parent = FindParent(label);
    AppendSuffix(label, suffix);
    if (parent != nullptr) {
        InsertEntry(parent, TVI_LAST, label);
    } else if (TreeView_GetNextItem(s.hTree, nullptr, TVGN_LASTVISIBLE) != nullptr) {
        InsertEntry(nullptr, TVI_ROOT, label);
    }
}

void InsertPlaceholderUnlessChosen() {
    ClientSession& s = Session();
    if (std::strcmp(s.selectedLabel, NO_CERTIFICATE_TEXT) == 0) return;
    SetImages(CERTIFICATE_IMAGE, CERTIFICATE_SELECTED_IMAGE);
    s.cursorItem = InsertEntry(nullptr, TVI_ROOT, const_cast<char*>(NO_CERTIFICATE_TEXT));
}

void CertificatePass() {
    ClientSession& s = Session();
    SetImages(CERTIFICATE_IMAGE, CERTIFICATE_SELECTED_IMAGE);
    char name[NAME_BUFFER_SIZE];
    bool first = true;
    for (;;) {
        std::memset(name, 1, CERTIFICATE_FILL);
        name[CERTIFICATE_FILL] = '\0';
        name[NAME_BUFFER_SIZE - 1] = '\0';
        if (TokNextCertificate(name) != 0) return;
        if (first) {
            ClearTree();
            first = false;
        }
        name[NAME_BUFFER_SIZE - 1] = '\0';
        if (char* cr = std::strchr(name, '\r')) *cr = '\0';
        s.cursorItem = InsertEntry(nullptr, TVI_ROOT, name);
    }
}

void PublicKeyPass() {
    ClientSession& s = Session();
    char pinBuffer[PIN_BUFFER_SIZE];
    char label[NAME_BUFFER_SIZE];
    for (;;) {
        s.cursorItem = FirstVisibleEntry();
        SetImages(PUBLIC_KEY_IMAGE, PUBLIC_KEY_IMAGE);
        CopyText(pinBuffer, sizeof pinBuffer, PLACEHOLDER_PIN);
        label[0] = '\0';
        if (TokNextPublicKey(pinBuffer, label) != 0) return;
        InsertKeyEntry(label, PUBLIC_KEY_SUFFIX);
    }
}

Ending PrivateKeyPass() {
    ClientSession& s = Session();
    char pinBuffer[PIN_BUFFER_SIZE];
    char label[NAME_BUFFER_SIZE];
    for (;;) {
        CopyText(pinBuffer, sizeof pinBuffer, s.pin);
        label[0] = '\0';
        int result = TokNextPrivateKey(pinBuffer, label);
        SecureWipe(pinBuffer, sizeof pinBuffer);
        if (result == TOK_ERR_SESSION) return Ending::SessionFailed;
        if (result == TOK_ERR_PIN_REFUSED) return Ending::PinRefused;
        if (result != 0) return Ending::Completed;
        InsertKeyEntry(label, PRIVATE_KEY_SUFFIX);
        s.cursorItem = FirstVisibleEntry();
    }
}

void FinishRebuild(Ending ending) {
    ClientSession& s = Session();
    switch (ending) {
        case Ending::NoPin:
            break;
        case Ending::SessionFailed:
            SetTimer(s.hMainDlg, ID_PROBE_TIMER, LOGGED_IN_PROBE_PERIOD_MS, nullptr);
            break;
        case Ending::PinRefused:
            SetTimer(s.hMainDlg, ID_PROBE_TIMER, LOGGED_IN_PROBE_PERIOD_MS, nullptr);
            ResetSession();
            break;
        case Ending::Completed:
            if (HTREEITEM first = FirstVisibleEntry()) TreeView_Select(s.hTree, first, TVGN_FIRSTVISIBLE);
            UpdateWindow(s.hMainDlg);
            EnableWindow(s.hTree, TRUE);
            SetTimer(s.hMainDlg, ID_PROBE_TIMER, LOGGED_IN_PROBE_PERIOD_MS, nullptr);
            break;
    }
}

}  // namespace

int RefreshRepository() {
    ClientSession& s = Session();
    ClearTree();
    EnableWindow(s.hTree, FALSE);
    InsertPlaceholderUnlessChosen();
    CertificatePass();
    PublicKeyPass();
    s.cursorItem = FirstVisibleEntry();
    SetImages(PRIVATE_KEY_IMAGE, PRIVATE_KEY_IMAGE);
    if (s.pin[0] == '\0') {
        FinishRebuild(Ending::NoPin);
        return 0;
    }
    FinishRebuild(PrivateKeyPass());
    return 0;
}
