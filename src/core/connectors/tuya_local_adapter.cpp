/*
 * Serves Tuya devices offline from two secure storage entries, one for credentials and one for a
 * device snapshot. Importing filters connected resources and overwrites the snapshot; a refresh
 * reads it back and turns it into one provider and its resources. Credentials only affect whether
 * the adapter counts as configured, since nothing here contacts Tuya and actions are refused.
 */
#include "core/connectors/tuya_local_adapter.h"

#include "core/common/errors.h"
#include "core/connectors/stored_json.h"
#include "core/storage/secure_storage.h"

namespace kestrune {

using connectors::memberText;

namespace {

// Tells a present but empty member from an absent or null one, which memberText cannot; the
// fallbacks below depend on that.
bool hasValue(const Json &object, std::string_view key)
{
    const auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

// The first match wins, so the order decides mixed names: "Light Switch" becomes "light", never
// "switch". The codes "sp" and "ms" must match whole, as a substring test for "ms" would also hit
// "alarms". A missing category ends as "sensor".
QString typeForCategory(const Json &device)
{
    const QString category = memberText(device, "category").toLower();
    if (category.contains(u"camera") || category == u"sp")
        return QStringLiteral("camera");
    if (category.contains(u"lock") || category == u"ms")
        return QStringLiteral("lock");
    if (category.contains(u"light") || category.contains(u"dj"))
        return QStringLiteral("light");
    if (category.contains(u"switch") || category.contains(u"kg"))
        return QStringLiteral("switch");
    return QStringLiteral("sensor");
}

// Either the type or the provider is enough: "camera.ip" passes by type whatever its provider, and
// "plug" passes if the provider id contains "tuya". Matching is case-sensitive. The "providerId"
// spelling is consulted only when "provider_id" is absent or null, not when it is empty.
bool looksLikeDevice(const Json &resource)
{
    const QString type = memberText(resource, "type");
    for (const char16_t *kind : {u"camera", u"light", u"switch", u"lock", u"sensor"}) {
        if (type.contains(QStringView(kind)))
            return true;
    }
    const QString provider = hasValue(resource, "provider_id") ? memberText(resource, "provider_id")
                                                               : memberText(resource, "providerId");
    return provider.contains(u"tuya");
}

} // namespace

// The region is not checked because it has a default.
bool TuyaStoredCredentials::isComplete() const
{
    return !accessId.trimmed().isEmpty() && !accessSecret.trimmed().isEmpty() &&
           !uid.trimmed().isEmpty();
}

TuyaLocalAdapter::TuyaLocalAdapter(std::shared_ptr<KestruneSecureStorage> storage)
    : m_storage(std::move(storage))
{}

// May return incomplete credentials; a caller that needs usable ones must also ask isComplete().
QCoro::Task<std::optional<TuyaStoredCredentials>> TuyaLocalAdapter::loadCredentials() const
{
    auto storage = m_storage;
    const QString key = credentialsKey();
    const std::optional<QString> text = co_await storage->read(key);
    const std::optional<Json> stored = connectors::storedObject(text);
    if (!stored)
        co_return std::nullopt;
    TuyaStoredCredentials credentials;
    credentials.accessId = memberText(*stored, "access_id");
    credentials.accessSecret = memberText(*stored, "access_secret");
    credentials.uid = memberText(*stored, "uid");
    // An absent or null region keeps the default "us", while a stored empty string replaces it.
    if (hasValue(*stored, "region"))
        credentials.region = memberText(*stored, "region");
    co_return credentials;
}

QCoro::Task<QList<Json>> TuyaLocalAdapter::loadDeviceSnapshot() const
{
    auto storage = m_storage;
    const QString key = devicesKey();
    const std::optional<QString> text = co_await storage->read(key);
    QList<Json> devices;
    if (!text || text->trimmed().isEmpty())
        co_return devices;
    const std::optional<Json> value = json::tryParse(text->toUtf8());
    if (!value || !value->is_array())
        co_return devices;
    // Items of other kinds are dropped one by one, so [{"id":"a"}, 5] still yields one device.
    for (const Json &item : *value) {
        if (item.is_object())
            devices.append(item);
    }
    co_return devices;
}

// Overwrites the whole entry. An empty list is written as "[]", which loads back as no devices, so
// saving one clears the snapshot.
QCoro::Task<> TuyaLocalAdapter::saveDeviceSnapshot(QList<Json> devices) const
{
    auto storage = m_storage;
    Json array = Json::array();
    for (const Json &device : devices)
        array.push_back(device);
    const QString key = devicesKey();
    const QString text = json::compact(array);
    co_await storage->write(key, text);
}

QCoro::Task<> TuyaLocalAdapter::importConnectedResources(QList<Json> resources) const
{
    QList<Json> devices;
    for (const Json &resource : resources) {
        if (resource.is_object() && looksLikeDevice(resource))
            devices.append(resource);
    }
    // An import that finds no device keeps the snapshot taken earlier.
    if (devices.isEmpty())
        co_return;
    co_await saveDeviceSnapshot(devices);
}

// Complete credentials or a non-empty snapshot will do. Credentials are tried first, which spares
// the snapshot read when they are complete.
QCoro::Task<bool> TuyaLocalAdapter::isConfigured()
{
    const std::optional<TuyaStoredCredentials> credentials = co_await loadCredentials();
    if (credentials && credentials->isComplete())
        co_return true;
    const QList<Json> snapshot = co_await loadDeviceSnapshot();
    co_return !snapshot.isEmpty();
}

QCoro::Task<LocalAdapterRefreshResult> TuyaLocalAdapter::refresh()
{
    const QList<Json> snapshot = co_await loadDeviceSnapshot();
    const bool configured = co_await isConfigured();
    LocalAdapterRefreshResult result;
    // Credentials without a snapshot pass this test, and the report then holds an "idle" provider
    // with no resources.
    if (!configured && snapshot.isEmpty())
        co_return result;

    Json provider = Json::object();
    provider["id"] = json::ss(adapterId());
    provider["name"] = "Tuya (Standalone)";
    provider["type"] = "tuya.smart";
    provider["status"] = snapshot.isEmpty() ? "idle" : "connected";
    result.providers.append(provider);

    for (const Json &device : snapshot) {
        const QString rawId = hasValue(device, "id") ? memberText(device, "id")
                                                     : memberText(device, "resource_id");
        // Ids that already start with "tuya." stay as they are, others get a prefix: "abc" becomes
        // "tuya.local:abc". Since the prefix itself starts with "tuya.", an id that has been
        // through here is not prefixed twice.
        const QString id =
            rawId.startsWith(u"tuya.") ? rawId : QStringLiteral("tuya.local:") + rawId;
        Json resource = Json::object();
        resource["id"] = json::ss(id);
        // An existing name or type is copied as the JSON value it is; only the fallbacks are built
        // from text. A nameless device shows its id without the added prefix.
        resource["name"] = hasValue(device, "name") ? device.at("name") : Json(json::ss(rawId));
        resource["type"] =
            hasValue(device, "type") ? device.at("type") : Json(json::ss(typeForCategory(device)));
        resource["provider_id"] = json::ss(adapterId());
        // Without metadata of its own, the device's full object is kept here, so members not
        // mapped above are not lost.
        resource["metadata"] = hasValue(device, "metadata") ? device.at("metadata") : device;
        result.resources.append(resource);
    }
    co_return result;
}

QCoro::Task<Json> TuyaLocalAdapter::executeAction(QString action, Json, QString resourceId)
{
    throw StateError(
        QStringLiteral("Standalone Tuya live actions require Connected mode (kestruned Tuya "
                       "plugin) or a future OpenAPI command signer. Action \"") +
        action + QStringLiteral("\" on ") + resourceId +
        QStringLiteral(" was not executed. Switch to Connected, or import a device snapshot "
                       "after a Connected sync to observe devices offline."));
    // Unreachable, yet needed: it makes the function a coroutine, so the error is delivered
    // through the task.
    co_return Json::object();
}

const Provider<std::shared_ptr<TuyaLocalAdapter>> tuyaLocalAdapterProvider{
    "tuyaLocalAdapterProvider",
    [](Ref &) { return std::make_shared<TuyaLocalAdapter>(createKestruneSecureStorage()); }};

} // namespace kestrune
