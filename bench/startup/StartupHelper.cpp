// SPDX-License-Identifier: Apache-2.0
// keldar-bench-startup: the child keldar-bench starts to time a start-up.
//   keldar-bench-startup client SINCE   the client's own start-up (settings, embedded
//                                       token, token library, main window) as its main runs it
//   keldar-bench-startup bare SINCE     the least a Qt program showing a token's contents
//                                       does: the QApplication, SoftHSM2 loaded and
//                                       initialised, its slot found, the token listed once
//                                       (RawListAll), one window of the main window's size that
//                                       shows one line of text (so it draws text as the
//                                       client does: HarfBuzz, FreeType and a font loaded)
//   keldar-bench-startup probe-cpu SINCE the client's start-up as above; once its window is
//                                       painted, the probe's CPU per tick against its bound
//                                       (ProbeCpu.h), printed as "probecpu ours_us=.. bound_us=.."
// SINCE is a CLOCK_MONOTONIC time in nanoseconds taken by the parent just before it
// started this process. When the first window has been painted, one line is printed:
//   startup elapsed_us=<since SINCE> vmrss_kb=<VmRSS> entries=<client: top-level tree entries; bare: -1>
// and the process ends at once (exit code 0; 2 when the first window painted is not the
// client's main window, e.g. an error box).
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/RawPkcs11.h"
#include "bench/startup/FirstPaint.h"
#include "bench/startup/ProbeCpu.h"
#include "platform/qt/QtBackend.h"
#include "program/Startup.h"
#include "res/Resources.h"
#include "session/ClientSession.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/softtoken/SoftToken.h"

namespace {

// The main window's size in pixels: 312 x 273 dialog units at 6 x 13 base units.
constexpr int kWindowWidth = 468;
constexpr int kWindowHeight = 444;
// Where the bare window's line of text sits: near the bottom, as the client's status line.
constexpr int kLineMargin = 4;

constexpr int kProbeTicks = 60;

long long g_since = 0;
QtBackend* g_backend = nullptr;  // client and probe-cpu modes
bool g_measureProbe = false;     // probe-cpu mode

long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

int TopLevelEntries() {
    const HWND tree = Session().hTree;
    int entries = 0;
    for (HTREEITEM item = TreeView_GetNextItem(tree, nullptr, TVGN_ROOT); item != nullptr;
         item = TreeView_GetNextItem(tree, item, TVGN_NEXT))
        ++entries;
    return entries;
}

[[noreturn]] void Report(QWidget* window) {
    const long long elapsedUs = (MonotonicNanoseconds() - g_since) / 1000;
    const long residentKb = ResidentKb();
    int entries = -1;
    if (g_backend != nullptr) {
        if (window == nullptr || window != g_backend->WidgetOf(Session().hMainDlg)) {
            std::printf("the first window painted is not the main window: %s\n",
                        window != nullptr ? window->windowTitle().toUtf8().constData() : "(gone)");
            std::fflush(stdout);
            std::_Exit(2);
        }
        entries = TopLevelEntries();
        if (g_measureProbe) {
            const bool measured = MeasureProbeCpu(*g_backend, Session().hMainDlg, kProbeTicks);
            std::fflush(stdout);
            std::_Exit(measured ? 0 : 1);
        }
    }
    std::printf("startup elapsed_us=%lld vmrss_kb=%ld entries=%d\n", elapsedUs, residentKb, entries);
    std::fflush(stdout);
    std::_Exit(0);
}

int RunClientMode() {
    QtBackend backend(ClientResources());
    g_backend = &backend;
    SetBackend(&backend);
    return RunClient(nullptr);
}

int RunBareMode(QApplication& application) {
    std::string error;
    const Pkcs11Module softhsm = Pkcs11Module::Load(DefaultSoftHsmModule(), error);
    if (!softhsm.Loaded()) {
        std::printf("SoftHSM2 does not load: %s\n", error.c_str());
        return 1;
    }
    try {
        const SlotPlace slot = FindInitialisedSlot(softhsm.Functions());
        if (RawListAll(softhsm.Functions(), slot.id, nullptr) < 0) throw std::runtime_error("the listing failed");
    } catch (const std::exception& failure) {
        std::printf("the raw listing failed: %s\n", failure.what());
        return 1;
    }
    QWidget window;
    window.resize(kWindowWidth, kWindowHeight);
    QLabel line(QStringLiteral("Keldar conectado no slot: 0"), &window);
    line.move(kLineMargin, kWindowHeight - kLineMargin - line.sizeHint().height());
    window.show();
    return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const bool probeCpu = argc == 3 && std::strcmp(argv[1], "probe-cpu") == 0;
    if (argc != 3 || (std::strcmp(argv[1], "client") != 0 && std::strcmp(argv[1], "bare") != 0 && !probeCpu)) {
        std::fprintf(stderr, "usage: keldar-bench-startup client|bare|probe-cpu SINCE_NS\n");
        return 2;
    }
    const bool client = std::strcmp(argv[1], "client") == 0 || probeCpu;
    g_measureProbe = probeCpu;
    g_since = std::atoll(argv[2]);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    FirstPaint firstPaint([](QWidget* window) { Report(window); });
    application.installEventFilter(&firstPaint);
    return client ? RunClientMode() : RunBareMode(application);
}
