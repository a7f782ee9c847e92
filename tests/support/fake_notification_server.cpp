/*
 * Plays the notification service on the session bus, so that a test can script its answers and
 * inspect the calls. start() puts the object and the name on the bus, and stop() takes both off.
 * In between, QtDBus runs the slots, which read and update the public fields.
 */
#include "fake_notification_server.h"

namespace kestrune::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString connectionName = QStringLiteral("fake-notification-server");
} // namespace

FakeNotificationServer::FakeNotificationServer()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
{}

FakeNotificationServer::~FakeNotificationServer()
{
    stop();
    QDBusConnection::disconnectFromBus(connectionName);
}

bool FakeNotificationServer::start()
{
    if (!m_bus.isConnected())
        return false;
    // The object goes up before the name, so a client that sees the name can already call it.
    if (!m_bus.registerObject(path, this, QDBusConnection::ExportAllSlots))
        return false;
    m_started = m_bus.registerService(service);
    return m_started;
}

void FakeNotificationServer::stop()
{
    if (!m_started)
        return;
    m_bus.unregisterService(service);
    m_bus.unregisterObject(path);
    m_started = false;
}

QString FakeNotificationServer::GetServerInformation(QString &vendor, QString &version,
                                                     QString &specVersion)
{
    ++serverInformationCalls;
    vendor = QStringLiteral("Kestrune tests");
    version = QStringLiteral("1.0");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

QStringList FakeNotificationServer::GetCapabilities()
{
    // QtDBus drops the slot's return value once an error reply is sent, so the list below then
    // goes nowhere.
    if (!answersCapabilities)
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                       QStringLiteral("No such method"));
    return capabilities;
}

uint FakeNotificationServer::Notify(const QString &appName, uint replacesId, const QString &,
                                    const QString &summary, const QString &body,
                                    const QStringList &, const QVariantMap &, int expireTimeout)
{
    // An empty failingSummary fails nothing, not even a notification without a summary.
    if (!failingSummary.isEmpty() && summary == failingSummary) {
        sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                       QStringLiteral("the server is busy"));
        return 0;
    }
    // A replacement keeps its id and uses up no new one: replacesId 0, 0, 1, 0 gives 1, 2, 1, 3.
    const uint id = replacesId != 0 ? replacesId : m_nextId++;
    calls.append(Call{appName, replacesId, summary, body, expireTimeout, id});
    return id;
}

} // namespace kestrune::test
