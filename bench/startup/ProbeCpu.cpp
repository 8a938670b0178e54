// SPDX-License-Identifier: Apache-2.0
// Timing a probe tick in CPU time: the process's CPU clock counts every thread, the Qt
// platform's own among them.
#include "bench/startup/ProbeCpu.h"

#include <QCoreApplication>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench/RawPkcs11.h"
#include "platform/qt/QtBackend.h"
#include "presence/PresenceMonitor.h"
#include "res/resource.h"
#include "session/ClientSession.h"
#include "token/pkcs11/Pkcs11Module.h"
#include "token/softtoken/SoftToken.h"

namespace {

double CpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Runs what the tick left for the event loop (the paint, the flush to the X server).
void Drain() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

template <typename Work>
double CpuOf(Work&& work) {
    const double start = CpuMicroseconds();
    work();
    Drain();
    return CpuMicroseconds() - start;
}

}  // namespace

bool MeasureProbeCpu(QtBackend& backend, HWND mainWindow, int ticks) {
    std::string error;
    // A second owner of the module the client loaded (C_Initialize answers "already").
    const Pkcs11Module raw = Pkcs11Module::Load(DefaultSoftHsmModule(), error);
    QWidget* status = backend.WidgetOf(GetDlgItem(mainWindow, IDC_STATUS));
    if (!raw.Loaded() || status == nullptr) {
        std::printf("probecpu: no module or no status line: %s\n", error.c_str());
        return false;
    }
    SlotPlace slot;
    try {
        slot = FindInitialisedSlot(raw.Functions());
    } catch (const std::exception& failure) {
        std::printf("probecpu: %s\n", failure.what());
        return false;
    }
    KillTimer(mainWindow, ID_PROBE_TIMER);
    const auto ours = [&] { return CpuOf([] { ProbeToken(); }); };
    const auto bound = [&] {
        return CpuOf([&] {
            RawProbe(raw.Functions(), slot.position);
            status->repaint();
        });
    };
    for (int i = 0; i < 3; ++i) {  // warms the caches and the paint path
        (void)ours();
        (void)bound();
    }
    std::vector<double> oursCpu;
    std::vector<double> boundCpu;
    for (int i = 0; i < ticks; ++i) {
        oursCpu.push_back(ours());
        KillTimer(mainWindow, ID_PROBE_TIMER);
        boundCpu.push_back(bound());
    }
    std::printf("probecpu ours_us=%.1f bound_us=%.1f\n", Median(oursCpu), Median(boundCpu));
    return true;
}
