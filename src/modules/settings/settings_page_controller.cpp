/*
 * Holds the editable state of the settings page and carries out its actions against the backend.
 * Construction subscribes to changes and calls refreshWatched, which copies the live values and
 * starts loadConfig until one load has succeeded. The void methods called from the page check
 * whether an action may run and then detach the matching coroutine, which does the work and
 * reports by a member or a snack bar. Coroutines copy the backend and hold a QPointer to the page,
 * and test the pointer after waiting before they touch a member again. Nearly all state changes
 * end in the one changed() signal.
 */
#include "modules/settings/settings_page_controller.h"

#include "core/auth/format_auth_error.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "modules/settings/settings_rules.h"
#include "shared/widgets/kestrune_messenger.h"

namespace kestrune {

namespace {

// Shared by all actions of the page. The messenger is a single instance outside the controller, so
// a message does not depend on the page staying open.
void snack(const QString &text, int durationMs = 4000)
{
    KestruneMessenger::instance()->showSnackBar(text, durationMs);
}

} // namespace

SettingsPageController::SettingsPageController(QObject *parent)
    : SettingsPageController(settingsBackend(), parent)
{}

// A backend without listen is allowed; the page then shows the values read here and does not
// follow later changes. The subscription must be kept in a member, as releasing it stops the
// callbacks.
SettingsPageController::SettingsPageController(SettingsBackend backend, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
{
    if (m_backend.listen) {
        QPointer<SettingsPageController> self(this);
        m_subscription = m_backend.listen([self] {
            if (self)
                self->refreshWatched();
        });
    }
    refreshWatched();
}

SettingsPageController::~SettingsPageController() = default;

void SettingsPageController::refreshWatched()
{
    // One try covers all three reads, so a throw in the first also skips the others, and each
    // member not yet assigned keeps its earlier value.
    try {
        if (m_backend.kioskReadOnly)
            m_kioskReadOnly = m_backend.kioskReadOnly();
        if (m_backend.themeMode)
            m_theme = m_backend.themeMode();
        if (m_backend.connectionState)
            m_connection = m_backend.connectionState();
    } catch (...) {
        // An entry in error (no user yet) keeps what was shown.
    }
    emit changed();
    // Every rebuild tries again until the stored settings were read.
    if (!m_configLoaded && !m_configLoading)
        detach(loadConfig());
}

// Keeps the name as given but turns it into an index that is clamped before the page uses it.
void SettingsPageController::setTab(const QString &tab)
{
    m_tab = tab;
    m_initialTab = clampTab(settings::tabIndexForName(tab));
    emit changed();
}

int SettingsPageController::clampTab(int index)
{
    return settings::clampTabIndex(index);
}

QString SettingsPageController::themeMode() const
{
    // Until the theme has been read the page shows "system", since dereferencing an AsyncValue
    // without a value is not possible.
    if (!m_theme.hasValue())
        return QStringLiteral("system");
    return name(*m_theme.valueOrNone());
}

QString SettingsPageController::connectionStatus() const
{
    return settings::connectionStatusLabel(m_connection.status).toLower();
}

QString SettingsPageController::connectionHeadline() const
{
    return settings::connectionHeadline(m_connection);
}

QString SettingsPageController::lastSyncLine() const
{
    if (!m_connection.lastSync)
        return {};
    return QStringLiteral("Last sync: ") + settings::lastSyncText(*m_connection.lastSync);
}

QString SettingsPageController::connectionText() const
{
    return settings::connectionBannerLines(m_connection).join(QLatin1Char('\n'));
}

// An error status without a message does not count, because there would be no text to show.
bool SettingsPageController::connectionShowsError() const
{
    return m_connection.status == RuntimeConnectionStatus::error && m_connection.message;
}

void SettingsPageController::setMetricsMinutes(const QString &text)
{
    if (m_metricsMinutes == text)
        return;
    m_metricsMinutes = text;
    emit changed();
}

void SettingsPageController::setServerModeEnabled(bool enabled)
{
    // Refused while an apply is running, so the switch keeps showing the value that was sent. An
    // unchanged value emits nothing.
    if (m_serverModeApplying || m_serverModeEnabled == enabled)
        return;
    m_serverModeEnabled = enabled;
    emit changed();
}

QString SettingsPageController::serverModeScope() const
{
    return serverModeAllowScopeName(m_serverModeScope);
}

void SettingsPageController::setServerModeScope(const QString &scope)
{
    // The choice is only open while server mode is on and nothing is being applied.
    if (!m_serverModeEnabled || m_serverModeApplying)
        return;
    // Every text other than "anywhere" selects the local subnet, so an unknown name ends in the
    // narrower scope.
    m_serverModeScope = scope == QLatin1String("anywhere") ? ServerModeAllowScope::anywhere
                                                           : ServerModeAllowScope::localSubnet;
    emit changed();
}

QString SettingsPageController::localSubnetSubtitle() const
{
    return settings::localSubnetSubtitle(m_lanCidr);
}

void SettingsPageController::setRuntimeSyncEnabled(bool enabled)
{
    // Standalone mode has no runtime to sync with, so the switch cannot be moved there.
    if (m_connectionMode == ConnectionMode::standalone || m_runtimeSyncEnabled == enabled)
        return;
    m_runtimeSyncEnabled = enabled;
    emit changed();
}

void SettingsPageController::setUrl(const QString &url)
{
    // The lock holds back edits from the page only; loadConfig writes the member directly and
    // still fills a locked field.
    if (m_fieldsLocked || m_url == url)
        return;
    m_url = url;
    emit changed();
}

void SettingsPageController::setToken(const QString &token)
{
    // The kiosk preview blocks edits of the token in addition to the lock, while the URL depends
    // on the lock alone.
    if (m_fieldsLocked || m_kioskReadOnly || m_token == token)
        return;
    m_token = token;
    emit changed();
}

// Builds a configuration from the fields as they stand, saved or not. Blanks around the URL and
// token are dropped, so " abc " is used as "abc".
RuntimeConfig SettingsPageController::currentConfig() const
{
    RuntimeConfig config;
    config.enabled = m_runtimeSyncEnabled;
    config.url = m_url.trimmed();
    config.authToken = m_token.trimmed();
    return config;
}

// Reads everything into locals first and copies it to the page only when all reads have succeeded,
// so a failure halfway leaves the fields as they were. The exception then goes on to the caller,
// which is either detach or syncNow.
QCoro::Task<> SettingsPageController::loadConfig()
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    // Set before the first suspension, so change callbacks that arrive during the read do not
    // start a second one.
    m_configLoading = true;
    // One after another, in this order.
    RuntimeConfig config;
    ConnectionMode mode = ConnectionMode::connected;
    bool passkeys = false;
    ServerModeConfig server;
    std::optional<QString> subnet;
    // The failure is kept and thrown again later because the loading flag must be cleared first;
    // otherwise refreshWatched would never retry.
    std::exception_ptr failure;
    // A page that has gone asks nothing more.
    try {
        config = co_await backend.loadConfig();
        if (!self)
            co_return;
        mode = co_await backend.loadConnectionMode();
        if (!self)
            co_return;
        passkeys = co_await backend.passkeySupported();
        if (!self)
            co_return;
        server = co_await backend.loadServerMode();
        if (!self)
            co_return;
        subnet = co_await backend.detectSubnet();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    self->m_configLoading = false;
    // Save and Apply stay off; the next rebuild reads again.
    if (failure)
        std::rethrow_exception(failure);
    self->m_runtimeSyncEnabled = config.enabled;
    self->m_url = config.url;
    self->m_token = config.authToken.value_or(QString());
    self->m_connectionMode = mode;
    self->m_passkeySupported = passkeys;
    self->m_serverModeEnabled = server.enabled;
    self->m_serverModeScope = server.allowScope;
    // The range saved with the server mode wins, and the detected one fills in only when none was
    // saved.
    self->m_lanCidr = server.resolvedAllowCidr ? server.resolvedAllowCidr : subnet;
    // Set only after the fields are filled, since save() and applyServerMode() take it as proof
    // that they hold stored values.
    self->m_configLoaded = true;
    emit self->changed();
    // The metrics setting lives in the daemon, so it can be asked for only with a complete
    // configuration. Without one, the metrics part counts as loaded at once and does not wait for
    // an answer that cannot come.
    if (config.isConfigured()) {
        co_await self->loadMetricsCacheConfig(config);
    } else {
        self->m_metricsLoaded = true;
        emit self->changed();
    }
}

// A failed read keeps the minutes already in the field and stores the error text. Either way the
// loaded flag is set, so the page stops waiting.
QCoro::Task<> SettingsPageController::loadMetricsCacheConfig(RuntimeConfig config)
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    std::optional<MetricsConfig> loaded;
    QString error;
    try {
        loaded = co_await backend.getMetricsConfig(config);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (loaded) {
        self->m_metricsMinutes = QString::number(loaded->metricsCacheTtlMinutes());
        self->m_metricsLoadError.clear();
    } else {
        self->m_metricsLoadError = error;
    }
    self->m_metricsLoaded = true;
    emit self->changed();
}

QCoro::Task<> SettingsPageController::syncNow()
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    // Before the first successful load the fields are not filled, so the load is tried here first.
    // If it fails, its exception ends the sync before anything is sent.
    if (!m_configLoaded)
        co_await loadConfig();
    const RuntimeConfig stored = co_await backend.loadConfig();
    if (!self)
        co_return;
    // The fields are read after the waits, so edits made in the meantime count. The stored
    // configuration and the fields both go to pickSyncConfig, which decides what is synced.
    const RuntimeConfig fields = self->currentConfig();
    const RuntimeConfig chosen = settings::pickSyncConfig(stored, fields);
    co_await backend.sync(chosen);
}

QCoro::Task<> SettingsPageController::registerPasskeyNow()
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    m_passkeyBusy = true;
    m_passkeyMessage.clear();
    emit changed();
    QString message;
    // Success and failure both end in one message, so the lines after the wait are the same for
    // either result and the busy flag is cleared in both cases.
    try {
        co_await backend.registerPasskey();
        message = QStringLiteral("Passkey registered for this account.");
    } catch (...) {
        message = formatAuthError(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_passkeyMessage = message;
    self->m_passkeyBusy = false;
    emit self->changed();
}

QCoro::Task<> SettingsPageController::saveMetricsCacheNow()
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    // The stored configuration: unsaved runtime fields play no part.
    const RuntimeConfig config = co_await backend.loadConfig();
    if (!self)
        co_return;
    if (!config.isConfigured()) {
        snack(QStringLiteral("Connect to the runtime before saving metrics cache"), 4000);
        co_return;
    }
    // Read after the configuration has arrived, so the latest text in the field is what counts.
    // Refused text ends here, before the saving flag is set, and so leaves no flag to clear.
    const std::optional<int> minutes = settings::parseCacheMinutes(self->m_metricsMinutes);
    if (!minutes) {
        snack(QStringLiteral("Enter a cache duration between 1 and 60 minutes"));
        co_return;
    }
    self->m_metricsSaving = true;
    emit self->changed();
    const qint64 seconds = MetricsConfig::minutesToSeconds(*minutes);
    std::optional<MetricsConfig> saved;
    QString error;
    try {
        saved = co_await backend.saveMetricsConfig(config, seconds);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (saved) {
        // The field takes the value from the daemon's reply, which need not be the one typed.
        // After a failure the typed text stays for another try.
        self->m_metricsMinutes = QString::number(saved->metricsCacheTtlMinutes());
        self->m_metricsLoadError.clear();
        snack(QStringLiteral("Metrics cache settings saved"), 4000);
    } else {
        snack(QStringLiteral("Failed to save metrics cache: ") + error);
    }
    self->m_metricsSaving = false;
    emit self->changed();
}

QCoro::Task<> SettingsPageController::applyServerModeNow()
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    m_serverModeApplying = true;
    m_serverModeMessage.clear();
    emit changed();
    // The choices are fixed before the first wait, so the configuration and the message describe
    // the same request.
    const bool enabled = m_serverModeEnabled;
    const ServerModeAllowScope scope = m_serverModeScope;
    std::optional<QString> cidr;
    QString message;
    try {
        cidr = co_await backend.detectSubnet();
        ServerModeConfig config;
        config.enabled = enabled;
        config.allowScope = scope;
        // The subnet is detected anew for each apply and may be absent; the range shown on the
        // page is not reused.
        config.resolvedAllowCidr = cidr;
        co_await backend.applyServerMode(config);
        message = settings::serverModeAppliedMessage(enabled, scope, cidr);
        // Reached only when the apply went through, so a failure leaves the shown range as it was.
        if (self)
            self->m_lanCidr = cidr;
    } catch (...) {
        message = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_serverModeMessage = message;
    self->m_serverModeApplying = false;
    emit self->changed();
}

QCoro::Task<> SettingsPageController::switchConnectionMode(ConnectionMode mode)
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    // The selection moves at once and stays there whatever the switch gives.
    m_connectionModeBusy = true;
    m_connectionMode = mode;
    emit changed();
    QString message;
    try {
        // A failure replaces the success text with the error, and the one snack bar below shows
        // whichever resulted. If the page has gone by then, nothing is shown.
        co_await backend.setConnectionMode(mode);
        message = QStringLiteral("Switched to ") +
                  (mode == ConnectionMode::connected ? QStringLiteral("Connected")
                                                     : QStringLiteral("Standalone")) +
                  QStringLiteral(" mode");
    } catch (...) {
        message = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    snack(message);
    self->m_connectionModeBusy = false;
    emit self->changed();
}

QCoro::Task<> SettingsPageController::testConnectionNow()
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    // Tests the fields as edited, so a configuration can be tried before it is saved. Nothing is
    // stored.
    const RuntimeConfig config = currentConfig();
    const bool reachable = co_await backend.testConnection(config);
    if (!self)
        co_return;
    snack(reachable ? QStringLiteral("Runtime reachable")
                    : QStringLiteral("Runtime connection failed"));
}

QCoro::Task<> SettingsPageController::saveNow()
{
    QPointer<SettingsPageController> self(this);
    const SettingsBackend backend = m_backend;
    // A snapshot of the fields: edits made while the save is running are not part of it and need
    // another save.
    const RuntimeConfig config = currentConfig();
    QString error;
    m_configSaving = true;
    try {
        co_await backend.saveConfig(config);
    } catch (...) {
        error = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    self->m_configSaving = false;
    if (error.isEmpty())
        snack(QStringLiteral("Runtime settings saved"), 4000);
    else
        snack(QStringLiteral("Failed to save runtime settings: ") + error);
}

void SettingsPageController::chooseThemeMode(const QString &mode)
{
    // Ignored while the stored theme is still being read, or when the backend cannot set one.
    if (m_theme.isLoading() || !m_backend.setThemeMode)
        return;
    // The choice shows at once; a failed save keeps it for this session and says why.
    QPointer<SettingsPageController> self(this);
    detach(m_backend.setThemeMode(decodeThemeMode(mode)), [self](std::exception_ptr error) {
        if (self)
            snack(QStringLiteral("Failed to save the theme: ") + errorText(error));
    });
}

void SettingsPageController::registerPasskey()
{
    if (!m_passkeyBusy)
        detach(registerPasskeyNow());
}

void SettingsPageController::sync()
{
    // While a connection attempt is under way another sync is not started. The status comes from
    // the last refreshWatched, not from a new read.
    if (m_connection.status != RuntimeConnectionStatus::connecting)
        detach(syncNow());
}

void SettingsPageController::saveMetricsCache()
{
    if (!m_metricsSaving)
        detach(saveMetricsCacheNow());
}

void SettingsPageController::applyServerMode()
{
    // Needs the loaded settings as well: before that, the switch and scope hold initial values and
    // applying them would replace the stored server mode.
    if (m_configLoaded && !m_serverModeApplying)
        detach(applyServerModeNow());
}

void SettingsPageController::chooseConnectionMode(const QString &mode)
{
    // switchConnectionMode sets this flag before it first waits, so a second choice is ignored
    // until the first has finished.
    if (m_connectionModeBusy)
        return;
    detach(switchConnectionMode(parseConnectionMode(mode)));
}

// Affects setUrl and setToken only; save, test and sync still work with the locked values.
void SettingsPageController::lockFields()
{
    m_fieldsLocked = true;
    emit changed();
}

void SettingsPageController::unlockFields()
{
    m_fieldsLocked = false;
    emit changed();
}

void SettingsPageController::testConnection()
{
    // No busy flag guards this one, so each call starts its own test and gives its own message.
    detach(testConnectionNow());
}

void SettingsPageController::save()
{
    // Fields never filled from the store would save blanks over it.
    if (!m_configLoaded || m_configSaving)
        return;
    detach(saveNow());
}

} // namespace kestrune
