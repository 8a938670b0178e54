// SPDX-License-Identifier: Apache-2.0
// The one record of state that outlives a window message, and the operation that
// returns the window to its "not logged in" state.
#pragma once

#include <atomic>
#include <map>

#include "platform/Platform.h"
#include "session/Settings.h"

// The probe timer on the main window: 2000 ms after a probe, 1000 ms after a rebuild that
// reached the private keys.
constexpr UINT_PTR ID_PROBE_TIMER = 1;
constexpr unsigned PROBE_PERIOD_MS = 2000;
constexpr unsigned LOGGED_IN_PROBE_PERIOD_MS = 1000;
constexpr UINT WM_APP_VIEW_DONE = WM_APP + 1;

constexpr int PIN_SIZE = 32;
constexpr int SELECTED_LABEL_SIZE = 64;
constexpr int P12_FIELD_SIZE = 30;

// The text of the entry that stands in the tree when the token lists nothing.
inline constexpr const char NO_CERTIFICATE_TEXT[] = "Nenhum certificado encontrado.";
// What ResetSession leaves in selectedLabel: neither empty nor the placeholder text.
inline constexpr const char RESET_SELECTION_MARKER[] = "1111";

// What one PKCS#12 dialog was answered with; the import command that opens the dialog owns
// it (commands/ImportPkcs12.cpp).
struct Pkcs12Answer;

struct DragPosition {
    std::int16_t x;
    std::int16_t y;
};

struct ClientSession {
    HINSTANCE hInstance;
    HWND hMainDlg;
    HWND hTree;
    HIMAGELIST hImageList;
    HWND hLabelEdit;
    char pin[PIN_SIZE];
    char selectedLabel[SELECTED_LABEL_SIZE];
    // Which of the certificates named selectedLabel the chosen entry shows: 0 for the
    // topmost entry of that text, 1 for the next, ... (a renewed certificate keeps the
    // name of the one it replaces). Set with selectedLabel.
    int selectedOrdinal;
    int refreshPending;
    int changePinMode;
    int userType;
    std::atomic<int> viewBusy;
    char p12Password[P12_FIELD_SIZE];
    char p12Name[P12_FIELD_SIZE];
    HTREEITEM cursorItem;
    HTREEITEM currentItem;
    BYTE dragging;
    HTREEITEM dragHitItem;
    DragPosition dragPos;
    // The image that follows the cursor during a drag; the drop destroys it.
    HIMAGELIST dragImage;
    OPENFILENAMEA openFile;
    // The answer record of each open PKCS#12 dialog (dialogs nest, one command each).
    std::map<HWND, Pkcs12Answer*> pkcs12Answers;

    Settings settings;
};

// The process-wide record.
ClientSession& Session();
// Starts from zero (every field cleared, the PIN wiped) with the given settings.
void ResetClientSessionForStart(const Settings& settings);

void ResetSession();

// Empties the cached PIN, wiping every byte; when there was one, the token library is
// told (TOKCMD_LOGOUT) so that it lets go of the login it holds.
void ForgetPin();
// Wipes every secret the record holds, the cached PIN and the PKCS#12 password, without
// a word to the token (the close path, which then lets the library go).
void ForgetSessionSecrets();

// Copies text into a fixed field, cut at the field's size less one, always terminated.
void CopyText(char* field, int fieldSize, const char* text);
