/*
 * Shows desktop notifications by calling the freedesktop notification service over D-Bus without
 * blocking. Both initialize and show send their messages through callAsync, which turns a missing
 * connection or an error reply into a StateError. initialize learns whether the server reads
 * markup, and show uses that answer to decide whether to escape the body. show also records the
 * server's id for each of the caller's ids, which lets a later call replace the earlier
 * notification.
 */
#include "core/platform/desktop_notifier.h"

#include "core/common/errors.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroSignal>

namespace kestrune {

const QString FreedesktopNotifier::serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString FreedesktopNotifier::objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString FreedesktopNotifier::interfaceName = QStringLiteral("org.freedesktop.Notifications");
const QString FreedesktopNotifier::applicationName = QStringLiteral("Kestrune");

namespace {

/// Sends the call and waits for its reply; a D-Bus error is thrown as a StateError.
QCoro::Task<QDBusMessage> callAsync(QDBusConnection bus, QDBusMessage message)
{
    // Tested before sending, so the error can carry the connection's own reason.
    if (!bus.isConnected()) {
        const QString reason =
            bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("not connected");
        throw StateError(QStringLiteral("No D-Bus session bus: ") + reason);
    }
    QDBusPendingCall call = bus.asyncCall(message);
    // The watcher lives in the coroutine's frame, so it survives the suspension and still holds
    // the reply afterwards.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
    auto finished = qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_await finished;
    const QDBusMessage reply = watcher->reply();
    // An error comes back as an ordinary reply message, so its type has to be checked before the
    // arguments are used.
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw StateError(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    co_return reply;
}

} // namespace

QString notificationBodyMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the source keeps inserted entities from being escaped again: "a<b&c" becomes
    // "a&lt;b&amp;c".
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus)
    : m_bus(std::move(bus))
{}

QCoro::Task<> FreedesktopNotifier::initialize()
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                          QStringLiteral("GetServerInformation"));
    QDBusConnection bus = m_bus;
    // Outside the try block, so an absent server makes initialize fail, whereas a failed
    // capability query does not.
    co_await callAsync(bus, message);
    try {
        const QDBusMessage capabilities = co_await callAsync(
            bus, QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                QStringLiteral("GetCapabilities")));
        const QList<QVariant> values = capabilities.arguments();
        // A reply without arguments leaves the flag as it was, which is true at first.
        if (!values.isEmpty())
            m_bodyMarkup = values.first().toStringList().contains(QStringLiteral("body-markup"));
    } catch (const StateError &) {
        // Escaped as for a server that reads markup: "&amp;" beats a drawn tag.
    }
}

QCoro::Task<> FreedesktopNotifier::show(quint32 id, QString title, QString body)
{
    QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                          QStringLiteral("Notify"));
    // 0 tells the server to replace nothing. If the first show of id 7 is answered with 42, the
    // next show of 7 sends 42.
    const quint32 replaces = m_serverIds.value(id, 0);
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("kestrune")}};
    // A plain-text server shows the body as given; one that reads markup gets it escaped.
    const QString shownBody = m_bodyMarkup ? notificationBodyMarkup(body) : body;
    // Order and types must match the Notify signature, hence the explicit qint32; -1 leaves the
    // expiry time to the server.
    message << applicationName << replaces << QString() << title << shownBody << QStringList()
            << hints
            << qint32(-1);
    QDBusConnection bus = m_bus;
    const QDBusMessage reply = co_await callAsync(bus, message);
    const QList<QVariant> values = reply.arguments();
    // Stored after each successful call, because the server may answer with a different id; a
    // failed call throws earlier and keeps the old mapping.
    if (!values.isEmpty() && values.first().canConvert<quint32>())
        m_serverIds.insert(id, values.first().toUInt());
}

} // namespace kestrune
