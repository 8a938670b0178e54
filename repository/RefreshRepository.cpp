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

// An entry's images in the tree's image list: shown, and shown while selected.
struct EntryImages {
    int image;
    int selectedImage;
};
constexpr EntryImages CERTIFICATE_IMAGES{0, 1};
constexpr EntryImages PUBLIC_KEY_IMAGES{2, 2};
constexpr EntryImages PRIVATE_KEY_IMAGES{3, 3};

enum class Ending { NoPin, SessionFailed, PinRefused, Completed };

void ClearTree() {
    ClientSession& s = Session();
    TreeView_DeleteAllItems(s.hTree);
    s.currentItem = nullptr;
}

// The insert record is this call's own: the tree keeps a copy of the text, and nothing
// is left pointing at the caller's buffer.
HTREEITEM InsertEntry(HTREEITEM parent, HTREEITEM insertAfter, char* text, EntryImages images) {
    ClientSession& s = Session();
    TVINSERTSTRUCTA record{};
    record.hParent = parent;
    record.hInsertAfter = insertAfter;
    record.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    record.item.pszText = text;
    record.item.iImage = images.image;
    record.item.iSelectedImage = images.selectedImage;
    HTREEITEM item = TreeView_InsertItem(s.hTree, &record);
    UpdateWindow(s.hMainDlg);
    return item;
}

HTREEITEM FirstVisibleEntry() { return TreeView_GetNextItem(Session().hTree, nullptr, TVGN_FIRSTVISIBLE); }

// The first visible entry whose whole text equals the label, walking from cursorItem.
HTREEITEM FindParent(const char* label) {
    ClientSession& s = Session();
    char entryText[ENTRY_TEXT_SIZE];
    for (HTREEITEM item = s.cursorItem; item != nullptr; item = TreeView_GetNextItem(s.hTree, item, TVGN_NEXTVISIBLE)) {
        entryText[0] = '\0';
        TVITEMA query{};
        query.mask = TVIF_TEXT;
        query.hItem = item;
        query.pszText = entryText;
        query.cchTextMax = ENTRY_TEXT_CAPACITY;
        if (!TreeView_GetItem(s.hTree, &query)) continue;
        if (std::strcmp(query.pszText, label) == 0) return item;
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
void InsertKeyEntry(char* label, const char* suffix, EntryImages images) {
    ClientSession& s = Session();
    label[NAME_BUFFER_SIZE - 1] = '\0';
    HTREEITEM parent = FindParent(label);
    AppendSuffix(label, suffix);
    if (parent != nullptr) {
        InsertEntry(parent, TVI_LAST, label, images);
    } else if (TreeView_GetNextItem(s.hTree, nullptr, TVGN_LASTVISIBLE) != nullptr) {
        InsertEntry(nullptr, TVI_ROOT, label, images);
    }
}

void InsertPlaceholderUnlessChosen() {
    ClientSession& s = Session();
    if (std::strcmp(s.selectedLabel, NO_CERTIFICATE_TEXT) == 0) return;
    s.cursorItem = InsertEntry(nullptr, TVI_ROOT, const_cast<char*>(NO_CERTIFICATE_TEXT), CERTIFICATE_IMAGES);
}

void CertificatePass() {
    ClientSession& s = Session();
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
        s.cursorItem = InsertEntry(nullptr, TVI_ROOT, name, CERTIFICATE_IMAGES);
    }
}

void PublicKeyPass() {
    ClientSession& s = Session();
    char pinBuffer[PIN_BUFFER_SIZE];
    char label[NAME_BUFFER_SIZE];
    for (;;) {
        s.cursorItem = FirstVisibleEntry();
        CopyText(pinBuffer, sizeof pinBuffer, PLACEHOLDER_PIN);
        label[0] = '\0';
        if (TokNextPublicKey(pinBuffer, label) != 0) return;
        InsertKeyEntry(label, PUBLIC_KEY_SUFFIX, PUBLIC_KEY_IMAGES);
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
        InsertKeyEntry(label, PRIVATE_KEY_SUFFIX, PRIVATE_KEY_IMAGES);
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
    if (s.pin[0] == '\0') {
        FinishRebuild(Ending::NoPin);
        return 0;
    }
    FinishRebuild(PrivateKeyPass());
    return 0;
}
