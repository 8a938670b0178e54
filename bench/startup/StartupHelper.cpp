// keldar-bench-startup: the child keldar-bench starts to time a start-up.
//   keldar-bench-startup client SINCE   the client's own start-up (settings, embedded
//                                       token, token library, main window) as its main runs it
//   keldar-bench-startup bare SINCE     the least a Qt program showing a token's contents
//                                       does: the QApplication, SoftHSM2 loaded and
//                                       initialised, its slot found, the token listed once
//                                       (RawListAll), one window of the main window's size that
//                                       shows one line of text (so it draws text as the
//                                       client does: HarfBuzz, FreeType and a font loaded)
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

#include "app/ClientSession.h"
#include "app/Startup.h"
#include "bench/RawPkcs11.h"
#include "bench/startup/FirstPaint.h"
#include "platform/qt/QtBackend.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/softtoken/SoftToken.h"

namespace {

// The main window's size in pixels: 312 x 273 dialog units at 6 x 13 base units.
constexpr int kWindowWidth = 468;
constexpr int kWindowHeight = 444;
// Where the bare window's line of text sits: near the bottom, as the client's status line.
constexpr int kLineMargin = 4;

long long g_since = 0;
QtBackend* g_backend = nullptr;  // client mode only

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
    }
    std::printf("startup elapsed_us=%lld vmrss_kb=%ld entries=%d\n", elapsedUs, residentKb, entries);
    std::fflush(stdout);
    std::_Exit(0);
}

int RunClientMode() {
    QtBackend backend;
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
    if (argc != 3 || (std::strcmp(argv[1], "client") != 0 && std::strcmp(argv[1], "bare") != 0)) {
        std::fprintf(stderr, "usage: keldar-bench-startup client|bare SINCE_NS\n");
        return 2;
    }
    const bool client = std::strcmp(argv[1], "client") == 0;
    g_since = std::atoll(argv[2]);
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    FirstPaint firstPaint([](QWidget* window) { Report(window); });
    application.installEventFilter(&firstPaint);
    return client ? RunClientMode() : RunBareMode(application);
}
