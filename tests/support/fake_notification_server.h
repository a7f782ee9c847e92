#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace kestrune::test {

/// A stand-in for the desktop's notification server on the session bus, on a connection of
/// its own so that calls to it make a real round trip. It records every Notify call and
/// answers with its own ids, like a real server.
class FakeNotificationServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        int expireTimeout = 0;
        /// The id this server gave the notification.
        uint id = 0;
    };

    FakeNotificationServer();
    ~FakeNotificationServer() override;

    /// Takes the notification service's name; false when the bus refuses.
    bool start();
    void stop();

    QList<Call> calls;
    int serverInformationCalls = 0;
    /// Notify fails for this summary.
    QString failingSummary;
    /// What GetCapabilities answers.
    QStringList capabilities{QStringLiteral("body")};
    /// False: GetCapabilities answers with an error, as a server that does not know it.
    bool answersCapabilities = true;

public Q_SLOTS:
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    QStringList GetCapabilities();
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);

private:
    QDBusConnection m_bus;
    uint m_nextId = 1;
    bool m_started = false;
};

} // namespace kestrune::test
