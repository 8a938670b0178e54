// SPDX-License-Identifier: Apache-2.0
// keldar-screenshot FILE.png: starts the client as keldar-cliente does (same settings,
// same token) and saves its main window to a PNG once it has been shown for a moment. Runs without a display
// under the offscreen platform; `./dev screenshot FILE` uses it.
#include <QApplication>

#include <cstdio>

#include "platform/qt/QtBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: keldar-screenshot FILE.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    QtBackend backend(ClientResources());
    // After the first probe tick, which enables the tree.
    backend.SetScreenshotPath(argv[1], 2500);
    SetBackend(&backend);
    return RunClient(nullptr);
}
