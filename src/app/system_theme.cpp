#include "app/system_theme.h"

#include "shared/themes/kestrune_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

namespace kestrune {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal wraps the value once or twice depending on its version.
uint unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value.toUInt();
}

// Whether the session bus can be reached without launching one first.
bool sessionBusKnown()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtimeDir.isEmpty() && QFileInfo::exists(runtimeDir + QStringLiteral("/bus"));
}

} // namespace

SystemTheme::SystemTheme(QObject *parent)
    : QObject(parent)
{
    KestruneTheme::instance()->setCurrent(KestruneTheme::light());
}

void SystemTheme::start()
{
    // A desktop session names its bus: ask at once, so the first frame has the right theme.
    if (sessionBusKnown()) {
        readPortal();
        return;
    }
    // Without one (xvfb-run, a service) the first connection launches a session bus and waits
    // for it, and that bus has no portal: connect on the thread pool while the first screen is
    // built.
    auto *connecting = new QFutureWatcher<bool>(this);
    connect(connecting, &QFutureWatcher<bool>::finished, this, [this, connecting] {
        connecting->deleteLater();
        if (connecting->result())
            readPortal();
    });
    connecting->setFuture(
        QtConcurrent::run([] { return QDBusConnection::sessionBus().isConnected(); }));
}

void SystemTheme::readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kNamespace << kKey;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        QDBusPendingReply<QVariant> reply = *w;
        if (!reply.isError()) {
            m_systemDark = prefersDark(unwrap(reply.value()));
            apply();
        }
        w->deleteLater();
    });
}

void SystemTheme::onSettingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    if (ns == kNamespace && key == kKey) {
        m_systemDark = prefersDark(unwrap(value.variant()));
        apply();
    }
}

void SystemTheme::setUserChoice(std::optional<bool> dark)
{
    m_userChoice = dark;
    apply();
}

void SystemTheme::apply()
{
    const bool dark = m_userChoice.value_or(m_systemDark);
    if (dark == m_dark)
        return;
    m_dark = dark;
    KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark() : KestruneTheme::light());
    Q_EMIT darkChanged();
}

} // namespace kestrune
