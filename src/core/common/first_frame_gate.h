#pragma once

#include <QObject>

#include <QCoro/QCoroTask>

namespace kestrune {

/// Holds back work that must not delay the window's first frame (asking the hosted daemon,
/// which may have to start it). Open unless a window is waiting for its first frame, so code
/// without a window (tests, tools) never waits.
class FirstFrameGate : public QObject
{
    Q_OBJECT

public:
    static FirstFrameGate &instance();

    /// A window is about to draw its first frame: waiters wait until `open()`.
    void arm();
    void open();
    bool isOpen() const { return !m_armed; }

    /// Returns once the gate is open (at once when it is).
    static QCoro::Task<> wait();

Q_SIGNALS:
    void opened();

private:
    bool m_armed = false;
};

} // namespace kestrune
