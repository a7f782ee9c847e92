#pragma once

#include <QObject>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

namespace kestrune::test {

/// Holds a backend call until a test opens it: lets a test look at a page mid-load.
class CallGate : public QObject
{
    Q_OBJECT
public:
    bool open = false;
    void release()
    {
        open = true;
        emit opened();
    }
    QCoro::Task<> wait()
    {
        if (!open)
            co_await qCoro(this, &CallGate::opened);
    }
Q_SIGNALS:
    void opened();
};

} // namespace kestrune::test
