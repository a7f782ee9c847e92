/*
 * Resolves whose connection settings apply, then loads, repairs or saves them. The switch and URL
 * come from the settings repository, while tokens and the active user id come from secure storage,
 * so one RuntimeConfig is assembled from both. load first finds a user id and then hands over to
 * resolveForUser, which builds on loadForUser. Reading is not free of side effects: missing
 * defaults are written back, and a successful resolve records the user as active.
 */
#include "core/auth/runtime_config_store.h"

#include "core/common/errors.h"

namespace kestrune {

namespace {

// The switch is stored as text, and only an exact "true" reads as enabled; "TRUE" or "1" would
// read as disabled.
const QString trueText = QStringLiteral("true");
const QString falseText = QStringLiteral("false");

} // namespace

QCoro::Task<std::optional<QString>>
readSecureRecoverably(std::shared_ptr<KestruneSecureStorage> storage, QString key)
{
    std::optional<QString> value;
    try {
        value = co_await storage->read(key);
    } catch (const PlatformException &error) {
        // The bare throw passes on the original exception, so the caller sees the same platform
        // error.
        if (!isRecoverableSecureStorageError(error))
            throw;
        value.reset();
    }
    co_return value;
}

const QString RuntimeConfigStore::enabledKey = QStringLiteral("runtime.enabled");
const QString RuntimeConfigStore::urlKey = QStringLiteral("runtime.url");
const QString RuntimeConfigStore::activeUserIdKey = QStringLiteral("runtime.active_user_id");

RuntimeConfigStore::RuntimeConfigStore(std::shared_ptr<SettingsRepository> settings)
    : RuntimeConfigStore(std::move(settings), createKestruneSecureStorage(),
                         createKestruneSecureStorage(), std::make_shared<UserRegistry>())
{}

// The kiosk store shares m_secure, which is declared earlier and so already set; the secureStorage
// parameter has been moved from by then. Credentials may live in a different storage.
RuntimeConfigStore::RuntimeConfigStore(std::shared_ptr<SettingsRepository> settings,
                                       std::shared_ptr<KestruneSecureStorage> secureStorage,
                                       std::shared_ptr<KestruneSecureStorage> credentialStorage,
                                       std::shared_ptr<UserRegistry> registry)
    : m_settings(std::move(settings))
    , m_secure(std::move(secureStorage))
    , m_credentials(std::make_shared<UserCredentialStore>(std::move(credentialStorage)))
    , m_registry(std::move(registry))
    , m_kiosk(std::make_shared<KioskModeStore>(m_secure))
{}

QCoro::Task<std::optional<QString>> RuntimeConfigStore::activeUserId() const
{
    return readSecureRecoverably(m_secure, activeUserIdKey);
}

QCoro::Task<std::optional<QString>> RuntimeConfigStore::readToken(const QString &userId) const
{
    // This is not a coroutine, so the key is built from the referenced id before anything can
    // suspend.
    return readSecureRecoverably(m_secure, UserCredentialStore::runtimeTokenKey(userId));
}

QCoro::Task<std::optional<QString>> RuntimeConfigStore::resolveUserId() const
{
    const std::optional<KioskConfig> kiosk = co_await m_kiosk->load();
    // A kiosk configuration settles the user at once, even when another user id is stored as
    // active.
    if (kiosk) {
        std::optional<QString> id = kiosk->userId;
        co_return id;
    }
    std::optional<QString> active = co_await activeUserId();
    if (active)
        co_return active;
    const QList<LocalUserAccount> users = co_await m_registry->listUsers();
    // The first unlocked account wins, so with several unlocked sessions the registry's list order
    // decides.
    for (const LocalUserAccount &user : users) {
        const QString candidate = user.id;
        const bool unlocked = co_await m_credentials->isSessionUnlocked(candidate);
        if (unlocked) {
            std::optional<QString> id = user.id;
            co_return id;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<RuntimeConfig> RuntimeConfigStore::load() const
{
    const std::optional<QString> userId = co_await resolveUserId();
    // With nobody to resolve, the default is returned without writing any settings.
    if (!userId)
        co_return RuntimeConfig::builtInDefault();
    const QString id = *userId;
    RuntimeConfig resolved = co_await resolveForUser(id);
    co_return resolved;
}

QCoro::Task<RuntimeConfig> RuntimeConfigStore::loadForUser(QString userId) const
{
    const QString enabledName = enabledKey;
    const std::optional<QString> storedEnabled = co_await m_settings->get(enabledName);
    const QString urlName = urlKey;
    const std::optional<QString> storedUrl = co_await m_settings->get(urlName);
    std::optional<QString> token = co_await readToken(userId);
    const std::optional<KioskConfig> kiosk = co_await m_kiosk->load();
    // The kiosk token replaces the stored one for the tenant only; another user's configuration
    // keeps that user's own token.
    if (kiosk && kiosk->userId == userId)
        token = kiosk->authToken;

    // An absent switch means enabled: nothing stored gives true and is saved as "true" below,
    // while a stored "false" stays false.
    const bool enabled = !storedEnabled || *storedEnabled == trueText;
    if (!storedEnabled) {
        const QString key = enabledKey;
        const QString value = trueText;
        co_await m_settings->set(key, value);
    }
    QString url;
    // Only an absent URL gets the default; a stored one is used as it is, even when empty.
    if (storedUrl) {
        url = *storedUrl;
    } else {
        url = RuntimeConfig::loopbackDefaultUrl();
        const QString key = urlKey;
        co_await m_settings->set(key, url);
    }
    RuntimeConfig config{enabled, url, token};
    co_return config;
}

QCoro::Task<RuntimeConfig> RuntimeConfigStore::resolveForUser(QString userId) const
{
    const RuntimeConfig config = co_await loadForUser(userId);
    if (config.isConfigured()) {
        const std::optional<QString> active = co_await activeUserId();
        // Writes to secure storage only when the id changes. An absent active id also differs from
        // userId, so the first resolve records it.
        if (active != userId) {
            const QString key = activeUserIdKey;
            co_await m_secure->write(key, userId);
        }
        co_return config;
    }
    // The user's own token only: a kiosk token is not a reason to repair the user's settings.
    const std::optional<QString> token = co_await readToken(userId);
    // A token of blanks counts as none, and the incomplete configuration is then returned without
    // a repair.
    if (!token || token->trimmed().isEmpty())
        co_return config;
    // Fills absent keys first, so the URL read next is normally the stored one; value_or covers a
    // key that is still missing.
    co_await ensureEmbeddedDefaultsForUser();
    const QString key = urlKey;
    const std::optional<QString> storedUrl = co_await m_settings->get(key);
    const QString url = storedUrl.value_or(RuntimeConfig::loopbackDefaultUrl());
    // The repaired configuration is enabled whatever the stored switch says, and saving it also
    // makes this user the active one.
    RuntimeConfig repaired{true, url, token};
    co_await saveForUser(userId, repaired);
    co_return repaired;
}

QCoro::Task<> RuntimeConfigStore::saveForUser(QString userId, RuntimeConfig config) const
{
    const QString enabledName = enabledKey;
    const QString enabledValue = config.enabled ? trueText : falseText;
    co_await m_settings->set(enabledName, enabledValue);
    const QString urlName = urlKey;
    const QString urlValue = config.url.trimmed();
    co_await m_settings->set(urlName, urlValue);
    const QString activeName = activeUserIdKey;
    co_await m_secure->write(activeName, userId);
    const QString key = UserCredentialStore::runtimeTokenKey(userId);
    // Absent and blank tokens both become empty here, and the stored entry is then removed. Saving
    // a configuration without a token therefore deletes the user's token; " abc " is stored as
    // "abc".
    const QString token = config.authToken.value_or(QString()).trimmed();
    if (!token.isEmpty())
        co_await m_secure->write(key, token);
    else
        co_await m_secure->remove(key);
}

QCoro::Task<> RuntimeConfigStore::save(RuntimeConfig config) const
{
    // Uses the recorded active id alone, without the kiosk or unlocked-session fallbacks of load.
    // A recoverable storage failure reads as no id and so ends in the StateError too.
    const std::optional<QString> userId = co_await activeUserId();
    if (!userId)
        throw StateError(QStringLiteral("No active user for runtime config"));
    const QString id = *userId;
    co_await saveForUser(id, config);
}

QCoro::Task<> RuntimeConfigStore::ensureEmbeddedDefaultsForUser() const
{
    const QString enabledName = enabledKey;
    const std::optional<QString> enabled = co_await m_settings->get(enabledName);
    // Tests for absence, not for the value, so a switch stored as "false" stays off.
    if (!enabled) {
        const QString value = trueText;
        co_await m_settings->set(enabledName, value);
    }
    const QString urlName = urlKey;
    const std::optional<QString> url = co_await m_settings->get(urlName);
    if (!url) {
        const QString value = RuntimeConfig::loopbackDefaultUrl();
        co_await m_settings->set(urlName, value);
    }
}

} // namespace kestrune
