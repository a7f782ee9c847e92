#pragma once

#include "core/common/async.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace kestrune {

/// Waits for the object's signal or the time-out, whichever comes first, and answers whether
/// the signal came. QCoro's timed signal wait resumes from a queued call that can still run
/// after its time-out has ended the wait (a crash); here the wait's own receiver ends with
/// it, and with it every late call.
template<typename T, typename Signal>
QCoro::Task<bool> signalWithin(T *object, Signal signal, std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<detail::SharedCompletion>();
    auto fired = std::make_shared<bool>(false);
    const auto receiver = std::make_unique<QObject>();
    QObject::connect(object, signal, receiver.get(), [done, fired] {
        if (done->isDone())
            return;
        *fired = true;
        done->complete();
    });
    QTimer::singleShot(timeout, receiver.get(), [done] {
        if (!done->isDone())
            done->complete();
    });
    co_await done->wait();
    co_return *fired;
}

} // namespace kestrune
