#pragma once

#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QString>

#include <memory>

namespace kestrune {

/// The desktop's notification facility: initialised once, then shows notifications by id.
/// Showing an id again replaces the notification shown under it.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;

    /// Completes when the facility answers; fails when there is none.
    virtual QCoro::Task<> initialize() = 0;
    /// Title and body are plain text.
    virtual QCoro::Task<> show(quint32 id, QString title, QString body) = 0;
};

/// The body as a server that reads markup must get it: "&", "<" and ">" escaped.
QString notificationBodyMarkup(const QString &text);

/// Notifications through org.freedesktop.Notifications on a D-Bus bus (the session bus by
/// default). The server picks its own ids, so each of ours is mapped to the server's to
/// replace the earlier notification.
class FreedesktopNotifier : public DesktopNotifier
{
public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;
    /// The name notifications appear under.
    static const QString applicationName;

    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    /// Asks the server for its information, the lightest call that proves it is there, then
    /// whether it reads markup in bodies ("body-markup"); a server that does not say is
    /// taken to read it.
    QCoro::Task<> initialize() override;
    QCoro::Task<> show(quint32 id, QString title, QString body) override;

private:
    QDBusConnection m_bus;
    QHash<quint32, quint32> m_serverIds;
    bool m_bodyMarkup = true;
};

/// The one notification facility of the process.
inline const Provider<std::shared_ptr<DesktopNotifier>> desktopNotifierProvider{
    "desktopNotifierProvider", [](Ref &) -> std::shared_ptr<DesktopNotifier> {
        return std::make_shared<FreedesktopNotifier>();
    }};

} // namespace kestrune
