// SPDX-License-Identifier: Apache-2.0
// Nested event loops on the GUI thread, blocking waits for workers.
#include "WindowWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>

namespace qtui {
namespace {

INT_PTR RunNestedLoop(const Opener& open) {
    struct Wait {
        QEventLoop loop;
        bool finished = false;
        INT_PTR result = 0;
    };
    auto wait = std::make_shared<Wait>();
    std::weak_ptr<Wait> weak = wait;
    open([weak](INT_PTR result) {
        const std::shared_ptr<Wait> w = weak.lock();
        if (w == nullptr || w->finished) return;
        w->finished = true;
        w->result = result;
        w->loop.exit();
    });
    if (!wait->finished) wait->loop.exec(QEventLoop::DialogExec);
    return wait->result;
}

INT_PTR WaitFromWorker(QObject* context, const Opener& open, INT_PTR failure) {
    if (context == nullptr) return failure;
    struct Answer {
        std::promise<INT_PTR> promise;
        std::atomic<bool> given{false};
    };
    auto answer = std::make_shared<Answer>();
    std::future<INT_PTR> future = answer->promise.get_future();
    // The promise lives as long as the request or the window's handler holds it; if both
    // go unanswered the worker sees a broken promise.
    const bool posted = QMetaObject::invokeMethod(
        context,
        [answer, open] {
            open([answer](INT_PTR result) {
                if (answer->given.exchange(true)) return;
                answer->promise.set_value(result);
            });
        },
        Qt::QueuedConnection);
    answer.reset();
    if (!posted) return failure;
    try {
        return future.get();
    } catch (const std::future_error&) {
        return failure;
    }
}

}  // namespace

// Every window call asks this first, and a tree walk makes a window call per item: each
// thread remembers its answer for the application it last asked about.
bool OnGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    thread_local const QCoreApplication* askedFor = nullptr;
    thread_local bool onGui = false;
    if (app != askedFor) {
        onGui = QThread::currentThread() == app->thread();
        askedFor = app;
    }
    return onGui;
}

INT_PTR OpenAndWait(QObject* context, const Opener& open, INT_PTR failure) {
    if (OnGuiThread()) return RunNestedLoop(open);
    return WaitFromWorker(context, open, failure);
}

}  // namespace qtui
