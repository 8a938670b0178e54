// SPDX-License-Identifier: Apache-2.0
// The self-pipe of the termination signals, read by a QSocketNotifier.
#include "platform/qt/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace qtui {

#if defined(_WIN32)

bool OnTerminationSignals(std::function<void()>) { return false; }

#else

namespace {

int g_writeEnd = -1;

extern "C" void WriteSignalByte(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request the loop has yet to see: one is enough.
    (void)!write(g_writeEnd, &byte, 1);
    errno = saved;
}

}  // namespace

bool OnTerminationSignals(std::function<void()> onSignal) {
    int ends[2];
    if (pipe(ends) != 0) return false;
    for (const int end : ends) {
        (void)fcntl(end, F_SETFD, FD_CLOEXEC);
        (void)fcntl(end, F_SETFL, O_NONBLOCK);
    }
    g_writeEnd = ends[1];
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readEnd = ends[0], onSignal] {
        char bytes[16];
        while (read(readEnd, bytes, sizeof bytes) > 0) {
        }
        onSignal();
    });
    struct sigaction action {};
    action.sa_handler = WriteSignalByte;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        if (sigaction(signal, &action, nullptr) != 0) return false;
    return true;
}

#endif

}  // namespace qtui
