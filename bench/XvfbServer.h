// SPDX-License-Identifier: Apache-2.0
// A virtual X server (Xvfb) of the benchmark's own, on a display number it picks itself,
// stopped again when the owner goes.
#pragma once

#include <sys/types.h>

#include <string>

class XvfbServer {
public:
    // Starts Xvfb and waits until it takes connections; throws std::runtime_error.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":<n>", for DISPLAY.
    [[nodiscard]] const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};
