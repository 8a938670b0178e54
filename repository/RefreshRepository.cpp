// SPDX-License-Identifier: Apache-2.0
// The tree builder. It rebuilds the tree from scratch: the placeholder entry, then each
// certificate at top level, then each public key and (with a PIN cached) each private
// key under the top-level entry whose whole text equals the key's label: the entry of
// the certificate the key belongs to where several certificates carry that name (a
// renewal keeps the old one's name), else the first. How the private-key pass ends
// decides whether the tree is enabled again, whether the probe timer runs at 1000 ms,
// and whether the session is reset.
//
// The parent is found through an index of the top-level entries by their texts, kept as
// they are inserted, so a rebuild costs one look-up per key however many entries the
// tree holds. During a rebuild nothing is expanded, so the top-level entries are the
// visible ones, in their order.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "repository/Repository.h"
#include "session/ClientSession.h"
#include "token/TokenLibrary.h"
#include "x509/SecureBytes.h"

namespace {

constexpr int NAME_BUFFER_SIZE = 52;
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

// The top-level entries of the rebuild by their texts, each text's entries from the top.
using TopLevelIndex = std::unordered_map<std::string, std::vector<HTREEITEM>>;

// One rebuild's tree index; the builder runs on the main window's thread only.
TopLevelIndex& Index() {
    static TopLevelIndex index;
    return index;
}

void ClearTree() {
    ClientSession& s = Session();
    TreeView_DeleteAllItems(s.hTree);
    s.currentItem = nullptr;
    Index().clear();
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
    if (item != nullptr && parent == nullptr) Index()[text].push_back(item);
    UpdateWindow(s.hMainDlg);
    return item;
}

HTREEITEM FirstVisibleEntry() { return TreeView_GetNextItem(Session().hTree, nullptr, TVGN_FIRSTVISIBLE); }

// The top-level entry whose whole text equals the label: the owner-th of that text when
// the library names the certificate the key belongs to and the tree has it, else the
// first.
HTREEITEM FindParent(const char* label, int owner) {
    const TopLevelIndex& index = Index();
    const auto found = index.find(label);
    if (found == index.end() || found->second.empty()) return nullptr;
    const std::vector<HTREEITEM>& entries = found->second;
    if (owner > 0 && static_cast<std::size_t>(owner) < entries.size()) return entries[static_cast<std::size_t>(owner)];
    return entries.front();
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
void InsertKeyEntry(char* label, int owner, const char* suffix, EntryImages images) {
    ClientSession& s = Session();
    label[NAME_BUFFER_SIZE - 1] = '\0';
    HTREEITEM parent = FindParent(label, owner);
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
        int owner = -1;
        if (TokNextPublicKeyOwned(pinBuffer, label, &owner) != 0) return;
        InsertKeyEntry(label, owner, PUBLIC_KEY_SUFFIX, PUBLIC_KEY_IMAGES);
    }
}

Ending PrivateKeyPass() {
    ClientSession& s = Session();
    char pinBuffer[PIN_BUFFER_SIZE];
    char label[NAME_BUFFER_SIZE];
    for (;;) {
        CopyText(pinBuffer, sizeof pinBuffer, s.pin);
        label[0] = '\0';
        int owner = -1;
        int result = TokNextPrivateKeyOwned(pinBuffer, label, &owner);
        SecureWipe(pinBuffer, sizeof pinBuffer);
        if (result == TOK_ERR_SESSION) return Ending::SessionFailed;
        if (result == TOK_ERR_PIN_REFUSED) return Ending::PinRefused;
        if (result != 0) return Ending::Completed;
        InsertKeyEntry(label, owner, PRIVATE_KEY_SUFFIX, PRIVATE_KEY_IMAGES);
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
