/*
 * Finds daemons on the network, pairs the console with a chosen one, and builds the link that lets
 * another device pair with the configured runtime. The constructor subscribes to backend changes,
 * and each callback reruns refreshConfig, which reads the kiosk flag and then the configuration in
 * a detached coroutine. A scan fills the result list, startPairing picks an entry and issues an
 * id, and finishPairing must bring that id back before pairNow runs. Getters read plain members,
 * and changed() tells QML to read them again. Coroutines reach the panel through a QPointer,
 * because it may go while they wait.
 */
#include "modules/settings/runtime_discovery_controller.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "modules/settings/settings_rules.h"
#include "shared/widgets/kestrune_messenger.h"

#include <QHostAddress>
#include <QUrl>
#include <QVariantMap>

namespace kestrune {

RuntimeDiscoveryController::RuntimeDiscoveryController(QObject *parent)
    : RuntimeDiscoveryController(settingsBackend(), parent)
{}

RuntimeDiscoveryController::RuntimeDiscoveryController(SettingsBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    // The backend may come without this member, and then the panel is read once, below, and does
    // not follow later changes. The subscription object has to be kept, since releasing it ends
    // the callbacks.
    if (m_backend.listen) {
        QPointer<RuntimeDiscoveryController> self(this);
        m_subscription = m_backend.listen([self] {
            if (self)
                self->refreshConfig();
        });
    }
    refreshConfig();
}

RuntimeDiscoveryController::~RuntimeDiscoveryController() = default;

void RuntimeDiscoveryController::refreshConfig()
{
    try {
        m_kioskReadOnly = m_backend.kioskReadOnly && m_backend.kioskReadOnly();
    } catch (...) {
        m_kioskReadOnly = false;
    }
    // The kiosk flag is already settled here, so it is shown without waiting for the configuration
    // read that follows.
    emit changed();
    if (!m_backend.watchedConfig)
        return;
    const PageLoad::Ticket ticket = m_configLoad.begin();
    QPointer<RuntimeDiscoveryController> self(this);
    const SettingsBackend backend = m_backend;
    // The values go in as parameters and not as captures: this closure is a temporary that dies at
    // the end of the statement, while parameters are kept in the coroutine frame until it
    // finishes.
    detach([](QPointer<RuntimeDiscoveryController> self, SettingsBackend backend,
              PageLoad::Ticket ticket) -> QCoro::Task<> {
        std::optional<RuntimeConfig> config;
        QString error;
        try {
            config = co_await backend.watchedConfig();
        } catch (...) {
            error = errorText(std::current_exception());
        }
        // In server mode the daemon listens on the LAN while the console reaches it on the
        // loopback address; the pairing code is for another device, so it names the LAN one.
        std::optional<QString> lanHost;
        if (config && backend.loadServerMode && backend.lanAddress) {
            try {
                const ServerModeConfig serverMode = co_await backend.loadServerMode();
                if (serverMode.enabled)
                    lanHost = co_await backend.lanAddress();
            } catch (...) {
                lanHost.reset();
            }
        }
        // When a newer refresh has begun, this older answer is dropped. The ticket is the one
        // check made before self is used below.
        if (!ticket)
            co_return;
        // These members change together, so the link is not built from a new configuration and an
        // old LAN host. After a failed read the configuration is empty, which also empties the
        // configured URL and the pairing link.
        self->m_lanHost = lanHost;
        self->m_config = config;
        self->m_configError = error;
        if (!config)
            self->m_configState = QStringLiteral("error");
        else
            self->m_configState = config->isConfigured() ? QStringLiteral("configured")
                                                         : QStringLiteral("unconfigured");
        emit self->changed();
    }(self, backend, ticket));
}

// Creates the scanner on first use and keeps it for later scans. The result is null when the
// backend has no factory, which scanNow reports as a scan error.
std::shared_ptr<KestruneLanDiscovery> RuntimeDiscoveryController::discovery()
{
    if (!m_discovery && m_backend.createDiscovery)
        m_discovery = m_backend.createDiscovery();
    return m_discovery;
}

QVariantList RuntimeDiscoveryController::results() const
{
    QVariantList list;
    for (const DiscoveredKestruneRuntime &runtime : m_results) {
        QString subtitle = runtime.baseUrl;
        if (runtime.version)
            subtitle += QStringLiteral(" · v") + *runtime.version;
        // The version is flattened to a string for QML, so hasVersion is what tells a missing
        // version from an empty one.
        list << QVariantMap{{QStringLiteral("host"), runtime.host},
                            {QStringLiteral("baseUrl"), runtime.baseUrl},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("hasVersion"), bool(runtime.version)},
                            {QStringLiteral("version"), runtime.version.value_or(QString())}};
    }
    return list;
}

QString RuntimeDiscoveryController::configuredUrl() const
{
    return m_config ? m_config->url : QString();
}

QString RuntimeDiscoveryController::pairingLink() const
{
    if (m_kioskReadOnly || !m_config || !m_config->isConfigured())
        return {};
    QUrl url(m_config->url);
    // The name needs its own test because QHostAddress parses numeric addresses only: for
    // "localhost" it stays null and isLoopback() is false.
    const bool loopback =
        url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
        QHostAddress(url.host()).isLoopback();
    if (m_lanHost && loopback) {
        // Only the host is replaced; scheme, port and path stay. A runtime on localhost port 9000
        // is thus linked as the LAN host on port 9000.
        url.setHost(*m_lanHost);
        return settings::pairingLink(url.toString(), m_config->authToken);
    }
    return settings::pairingLink(m_config->url, m_config->authToken);
}

QCoro::Task<> RuntimeDiscoveryController::scanNow()
{
    QPointer<RuntimeDiscoveryController> self(this);
    // The local shared pointer keeps the scanner alive until the scan ends, even if the panel is
    // deleted meanwhile.
    auto finder = discovery();
    m_scanning = true;
    m_scanError.clear();
    m_results.clear();
    m_scanDone = 0;
    // Starting value for the progress display; the first progress callback overwrites it with the
    // scanner's own total.
    m_scanTotal = 254;
    emit changed();
    QList<DiscoveredKestruneRuntime> found;
    QString error;
    bool failed = false;
    try {
        // Thrown inside the try so that a missing scanner takes the same path as a failed scan and
        // the scanning flag is still cleared.
        if (!finder)
            throw StateError(QStringLiteral("Discovery is not available"));
        const KestruneLanDiscovery::Progress progress = [self](int done, int total) {
            if (!self)
                return;
            self->m_scanDone = done;
            self->m_scanTotal = total;
            emit self->changed();
        };
        found = co_await finder->scan(progress);
    } catch (...) {
        failed = true;
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failed)
        self->m_scanError = error;
    else
        self->m_results = found;
    self->m_scanning = false;
    emit self->changed();
}

// The mode is switched before the configuration is saved, and a failure in either step leaves the
// coroutine before the success message. A blank token or a refused dialog returns before anything
// is changed.
QCoro::Task<> RuntimeDiscoveryController::pairNow(DiscoveredKestruneRuntime runtime, bool confirmed,
                                                  QString token)
{
    QPointer<RuntimeDiscoveryController> self(this);
    const SettingsBackend backend = m_backend;
    const QString trimmed = token.trimmed();
    if (!confirmed || trimmed.isEmpty())
        co_return;
    const ConnectionMode connected = ConnectionMode::connected;
    co_await backend.setConnectionMode(connected);
    RuntimeConfig config;
    config.enabled = true;
    config.url = runtime.baseUrl;
    config.authToken = trimmed;
    co_await backend.saveConfig(config);
    if (self)
        KestruneMessenger::instance()->showSnackBar(QStringLiteral("Paired with ") +
                                                    runtime.baseUrl);
}

void RuntimeDiscoveryController::scan()
{
    // QCoro tasks run at once up to their first suspension, so scanNow has set the flag before
    // this returns and a second call finds it set.
    if (!m_scanning)
        detach(scanNow());
}

void RuntimeDiscoveryController::startPairing(int index)
{
    if (index < 0 || index >= m_results.size())
        return;
    const DiscoveredKestruneRuntime &runtime = m_results.at(index);
    m_pairing = runtime;
    // A new id makes the earlier dialog's answer stale: after ids 3 and 4 were issued, an answer
    // carrying 3 is ignored.
    const int id = ++m_pairingId;
    emit pairDialogRequested(id, QStringLiteral("Pair with ") + runtime.host,
                             QStringLiteral("Runtime: ") + runtime.baseUrl,
                             runtime.version ? QStringLiteral("Version: ") + *runtime.version
                                             : QString());
}

void RuntimeDiscoveryController::finishPairing(int pairingId, bool confirmed, const QString &token)
{
    if (pairingId != m_pairingId || !m_pairing)
        return;
    // Taking the runtime out leaves the slot empty, so a second answer with the same id does
    // nothing.
    const DiscoveredKestruneRuntime runtime = *std::exchange(m_pairing, std::nullopt);
    detach(pairNow(runtime, confirmed, token));
}

} // namespace kestrune
