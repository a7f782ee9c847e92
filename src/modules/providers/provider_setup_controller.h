#pragma once

#include "core/runtime/runtime_config.h"
#include "shared/pages/page_load.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace kestrune {

class Container;

/// What every provider setup view shares: the container it works through, its busy flag, the
/// error its error box shows and the connection configuration its daemon calls use.
class ProviderSetupController : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// Empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    Container &container() const { return m_container; }
    const RuntimeConfig &config() const { return m_config; }

    /// Loads the stored configuration, then the status.
    QCoro::Task<> start();

Q_SIGNALS:
    void busyChanged();
    void errorChanged();

protected:
    ProviderSetupController(Container &container, QObject *parent);

    void setBusy(bool busy);
    void setError(const QString &error);
    void clearError() { setError(QString()); }
    /// The failure being handled, as the error box shows it.
    void setErrorFromCurrentException();
    /// One daemon operation of the view: busy on and the error cleared, then the body; a
    /// failure of the body, with the view still shown, ends busy and shows its text. The body
    /// checks for itself that the view is still shown after each of its waits.
    QCoro::Task<> guarded(std::function<QCoro::Task<>()> body);
    /// The container's connection synchronises with `config`; its failures end in the
    /// connection state, never here.
    static QCoro::Task<> syncConnection(Container *container, RuntimeConfig config);
    /// A connect or disconnect of the view's kind as one guarded operation: `change` talks to
    /// the daemon and enables or unloads the built-in plugin; then, while the view is shown, the
    /// connection synchronises with `config` (unless `synchronise` is false), the view reloads
    /// its status and `done` runs.
    QCoro::Task<> changeConnection(RuntimeConfig config, std::function<QCoro::Task<>()> change,
                                   bool synchronise = true, std::function<void()> done = {});
    /// Reloads what the view shows of the daemon's side; a view without a status has none.
    virtual QCoro::Task<> refreshStatus();
    /// Reads the daemon's side of the view with busy on. Only the newest read, with the view
    /// still shown, applies its answer or shows its failure: an older read that ends last
    /// changes nothing. `apply(status, fillForm)` gets fillForm false when the user has changed
    /// the form since the read began, so that the answer leaves what was typed. True when the
    /// answer was applied.
    template<typename Status, typename Apply>
    QCoro::Task<bool> readStatus(QCoro::Task<Status> read, Apply apply);
    /// The user changed a field of the form (called by the setters the view writes).
    void markEdited() { ++m_edits; }

    Container &m_container;
    /// The built-in loopback configuration until the stored one is loaded.
    RuntimeConfig m_config = loopbackConfig();

    /// Enabled, the loopback daemon URL and the installation's loopback token.
    static RuntimeConfig loopbackConfig();

private:
    bool m_busy = false;
    QString m_error;
    PageLoad m_statusReads{this};
    quint64 m_edits = 0;
};

template<typename Status, typename Apply>
QCoro::Task<bool> ProviderSetupController::readStatus(QCoro::Task<Status> read, Apply apply)
{
    const PageLoad::Ticket ticket = m_statusReads.beginQuietly();
    const quint64 edits = m_edits;
    setBusy(true);
    std::optional<Status> status;
    try {
        status.emplace(co_await std::move(read));
    } catch (...) {
        if (ticket) {
            setBusy(false);
            setErrorFromCurrentException();
        }
        co_return false;
    }
    if (!ticket)
        co_return false;
    apply(*status, m_edits == edits);
    setBusy(false);
    co_return true;
}

} // namespace kestrune
