// SPDX-License-Identifier: Apache-2.0
// The client's main window on one backend over a loaded token's library, as the program
// has it after start-up: the session record reset to the default settings, the library
// installed, IDD_MAIN opened (its first probe and rebuild done). The Qt window runs on
// the offscreen platform that the benchmark's main sets.
#pragma once

#include <memory>

#include "platform/Platform.h"
#include "token/TokenLibrary.h"
#include "x509/SecureBytes.h"

namespace headless {
class HeadlessBackend;
}
class QtBackend;

enum class BackendKind { Headless, Qt };

// What the tree shows: entries at top level (certificates) and under them (keys).
struct TreeCounts {
    int topLevel = 0;
    int children = 0;
};

class ClientWindow {
public:
    // Throws std::runtime_error when the main window does not open.
    ClientWindow(BackendKind kind, TokenLibrary& library);
    ~ClientWindow();
    ClientWindow(const ClientWindow&) = delete;
    ClientWindow& operator=(const ClientWindow&) = delete;

    [[nodiscard]] BackendKind Kind() const { return m_kind; }
    [[nodiscard]] HWND Main() const { return m_main; }
    // The headless backend; nullptr on Qt.
    [[nodiscard]] headless::HeadlessBackend* Headless() const { return m_headless.get(); }

    // Logs in and leaves the PIN cached, as the login dialog does: the token library
    // holds the user's login from then on, so a rebuild lists private keys too.
    void CachePin(const SecretText& pin);
    void ForgetCachedPin();
    // Stops the probe timer, so no tick runs inside a measurement.
    void StopProbeTimer();
    // Qt: runs what a rebuild left for the event loop (layout, paint), as the program's
    // loop does right after it. Headless: nothing is left.
    void Settle();
    // Headless: drops what the recorder kept so far (it grows with every call).
    void DropRecords();

    // Walks the tree through the platform, as the client sees it.
    [[nodiscard]] TreeCounts CountTree() const;

private:
    BackendKind m_kind;
    std::unique_ptr<headless::HeadlessBackend> m_headless;
    std::unique_ptr<QtBackend> m_qt;
    HWND m_main = nullptr;
};
