/*
 * Keeps the kiosk user id and token in secure storage, next to a JSON marker file that names only
 * the user. load prefers secure storage and falls back to an older marker holding both values,
 * which it moves over through save. isEnabled goes through load, so merely asking can write to
 * storage and rewrite the marker.
 */
#include "core/auth/kiosk_mode.h"

#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/storage/app_files.h"
#include "core/storage/app_files_io.h"
#include "core/storage/stored_file.h"

namespace kestrune {

const QString KioskModeStore::userIdKey = QStringLiteral("kiosk:user_id");
const QString KioskModeStore::authTokenKey = QStringLiteral("kiosk:auth_token");

namespace {

QCoro::Task<QString> markerPath()
{
    return AppFiles::kestruneSupportPath(QStringLiteral("kiosk.json"));
}

/// The older marker that still carried the token, or none for anything else.
std::optional<KioskConfig> olderForm(const QString &text)
{
    // A marker written by save has no auth_token, so {"user_id":"u1"} yields none here and can't
    // be taken for the older form.
    const std::optional<Json> decoded = json::tryParse(text.toUtf8());
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const auto userId = decoded->find("user_id");
    const auto authToken = decoded->find("auth_token");
    if (userId == decoded->end() || authToken == decoded->end() || !userId->is_string() ||
        !authToken->is_string())
        return std::nullopt;
    KioskConfig config{json::qs(userId->get<std::string>()),
                       json::qs(authToken->get<std::string>())};
    if (config.userId.isEmpty() || config.authToken.isEmpty())
        return std::nullopt;
    return config;
}

} // namespace

KioskModeStore::KioskModeStore(std::shared_ptr<KestruneSecureStorage> storage)
    : m_storage(std::move(storage))
{}

QCoro::Task<std::optional<KioskConfig>> KioskModeStore::load()
{
    auto storage = m_storage;
    const std::optional<QString> token = co_await storage->read(authTokenKey);
    const std::optional<QString> userId = co_await storage->read(userIdKey);
    // Half a pair is as good as none: with either value missing or empty, the marker is tried
    // next.
    if (token && userId && !token->isEmpty() && !userId->isEmpty())
        co_return KioskConfig{*userId, *token};

    std::optional<QString> text;
    const QString path = co_await markerPath();
    // A marker that can't be read leaves text unset, and the kiosk then counts as not configured.
    try {
        const appfiles::StoredText stored =
            co_await appfiles::readStoredText(path, appfiles::notJsonObject);
        text = stored.text;
    } catch (const FileSystemException &) {
    }
    if (!text)
        co_return std::nullopt;
    const std::optional<KioskConfig> older = olderForm(*text);
    if (!older)
        co_return std::nullopt;
    // The older marker held the token in clear: move it into secure storage.
    try {
        // save writes the marker last, so when secure storage fails the older file is still there
        // and the next load tries again.
        co_await save(*older);
    } catch (...) {
        co_return std::nullopt;
    }
    std::optional<KioskConfig> migrated = older;
    co_return migrated;
}

QCoro::Task<> KioskModeStore::save(KioskConfig config)
{
    auto storage = m_storage;
    co_await storage->write(userIdKey, config.userId);
    co_await storage->write(authTokenKey, config.authToken);
    // Reading back catches a write that reported no error but did not stick. A missing value
    // differs from the config too, so it also throws, before the marker is touched.
    const std::optional<QString> storedUserId = co_await storage->read(userIdKey);
    const std::optional<QString> storedToken = co_await storage->read(authTokenKey);
    if (storedUserId != config.userId || storedToken != config.authToken)
        throw StateError(QStringLiteral(
            "Failed to persist kiosk credentials in secure storage. Enable keychain access "
            "(KESTRUNE_USE_KEYCHAIN=1) and try again."));

    Json marker = Json::object();
    marker["user_id"] = json::ss(config.userId);
    const QString path = co_await markerPath();
    const QString text = json::compact(marker) + QLatin1Char('\n');
    co_await appfiles::writeString(path, text);
}

QCoro::Task<> KioskModeStore::clear()
{
    auto storage = m_storage;
    // With the token gone first, a failure further on leaves no complete pair for load to find in
    // secure storage.
    co_await storage->remove(authTokenKey);
    co_await storage->remove(userIdKey);
    const QString path = co_await markerPath();
    if (co_await appfiles::exists(path))
        co_await appfiles::remove(path);
}

QCoro::Task<bool> KioskModeStore::isEnabled()
{
    const std::optional<KioskConfig> config = co_await load();
    co_return config.has_value();
}

} // namespace kestrune
