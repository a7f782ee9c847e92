#pragma once

#include <QObject>

class QSocketNotifier;

namespace kestrune {

/// Turns SIGTERM, SIGINT and SIGHUP (a logout, a service manager, Ctrl+C) into a normal quit
/// of the event loop, so the console ends as it does when its window closes: the hosted
/// daemon is stopped, not left serving its port with the old token. The handler itself only
/// writes one byte to a pipe; the quit happens on the event loop. After the first signal the
/// default action is back, so a second one ends a console whose shutdown hangs.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    /// One per process; installs the handlers. Throws std::runtime_error when the pipe cannot
    /// be made.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

Q_SIGNALS:
    /// The signal that arrived, just before the application is asked to quit.
    void received(int signalNumber);

private:
    void handle();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace kestrune
