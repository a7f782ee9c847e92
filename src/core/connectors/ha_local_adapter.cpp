#include "core/connectors/ha_local_adapter.h"

#include "core/common/errors.h"
#include "core/connectors/stored_json.h"
#include "core/runtime/http_client.h"
#include "core/storage/secure_storage.h"

namespace kestrune {

using connectors::memberText;

namespace {

const QString kEntityPrefix = QStringLiteral("ha.local:");

QString baseWithoutTrailingSlashes(QString base)
{
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

HttpHeaders bearer(const HaRestCredentials &credentials)
{
    return {{QByteArrayLiteral("Authorization"),
             QByteArrayLiteral("Bearer ") + credentials.token.toUtf8()}};
}

QString domainOf(const QString &entityId)
{
    const qsizetype dot = entityId.indexOf(u'.');
    return dot < 0 ? entityId : entityId.left(dot);
}

struct DomainMapping
{
    const char *type;
    QList<const char *> capabilities;
};

DomainMapping mappingFor(const QString &domain)
{
    if (domain == u"light")
        return {"light", {"light.on", "light.off", "light.toggle"}};
    if (domain == u"switch" || domain == u"input_boolean")
        return {"switch", {"switch.on", "switch.off", "switch.toggle"}};
    if (domain == u"lock")
        return {"lock", {}};
    if (domain == u"camera")
        return {"camera", {}};
    if (domain == u"scene")
        return {"scene", {"scene.activate"}};
    if (domain == u"binary_sensor" || domain == u"sensor")
        return {"sensor", {}};
    return {"device", {}};
}

std::optional<QString> serviceFor(const QString &action)
{
    static const QStringList turnOn = {u"switch.on"_qs, u"light.on"_qs, u"scene.activate"_qs,
                                       u"scene.turn_on"_qs, u"turn_on"_qs};
    static const QStringList turnOff = {u"switch.off"_qs, u"light.off"_qs, u"turn_off"_qs};
    static const QStringList toggle = {u"switch.toggle"_qs, u"light.toggle"_qs, u"toggle"_qs};
    if (turnOn.contains(action))
        return QStringLiteral("turn_on");
    if (turnOff.contains(action))
        return QStringLiteral("turn_off");
    if (toggle.contains(action))
        return QStringLiteral("toggle");
    return std::nullopt;
}

Json statesArray(const QByteArray &body)
{
    if (body.trimmed().isEmpty())
        return Json::array();
    Json value = json::parse(body);
    if (!value.is_array())
        throw FormatException(QStringLiteral("Home Assistant states reply is not a list"));
    return value;
}

Json resourceFor(const Json &state)
{
    const QString entityId = memberText(state, "entity_id");
    Json name = json::ss(entityId);
    const auto attributes = state.find("attributes");
    if (attributes != state.end() && !attributes->is_null()) {
        if (!attributes->is_object())
            throw TypeError(QStringLiteral("Home Assistant state of ") + entityId +
                            QStringLiteral(" has attributes that are not an object"));
        const auto friendly = attributes->find("friendly_name");
        if (friendly != attributes->end() && !friendly->is_null())
            name = *friendly;
    }
    const DomainMapping mapping = mappingFor(domainOf(entityId));
    Json capabilities = Json::array();
    for (const char *capability : mapping.capabilities)
        capabilities.push_back(capability);
    const Json stateValue = json::member(state, "state");

    Json resource = Json::object();
    resource["id"] = json::ss(kEntityPrefix + entityId);
    resource["external_id"] = json::ss(entityId);
    resource["name"] = name;
    resource["type"] = mapping.type;
    resource["provider_id"] = json::ss(HaLocalAdapter::adapterId());
    resource["capabilities"] = capabilities;
    resource["metadata"] = Json{{"entity_id", json::ss(entityId)}, {"state", stateValue}};
    resource["state"] = Json{{"value", stateValue}};
    return resource;
}

} // namespace

QList<Json> HaLocalAdapter::resourcesFromStates(const QByteArray &body)
{
    QList<Json> resources;
    const Json states = statesArray(body);
    for (const Json &state : states) {
        if (!state.is_object() || memberText(state, "entity_id").isEmpty())
            continue;
        resources.append(resourceFor(state));
    }
    return resources;
}

bool HaRestCredentials::isComplete() const
{
    return !baseUrl.trimmed().isEmpty() && !token.trimmed().isEmpty();
}

HaLocalAdapter::HaLocalAdapter(std::shared_ptr<KestruneSecureStorage> storage,
                               std::shared_ptr<HttpClient> http)
    : m_storage(std::move(storage))
    , m_http(std::move(http))
{}

QCoro::Task<std::optional<HaRestCredentials>> HaLocalAdapter::loadCredentials() const
{
    auto storage = m_storage;
    const QString key = credentialsKey();
    const std::optional<QString> text = co_await storage->read(key);
    const std::optional<Json> stored = connectors::storedObject(text);
    if (!stored)
        co_return std::nullopt;
    HaRestCredentials credentials{memberText(*stored, "base_url"), memberText(*stored, "token")};
    co_return credentials;
}

QCoro::Task<bool> HaLocalAdapter::isConfigured()
{
    const std::optional<HaRestCredentials> credentials = co_await loadCredentials();
    co_return credentials && credentials->isComplete();
}

QCoro::Task<LocalAdapterRefreshResult> HaLocalAdapter::refresh()
{
    LocalAdapterRefreshResult result;
    const std::optional<HaRestCredentials> credentials = co_await loadCredentials();
    if (!credentials || !credentials->isComplete())
        co_return result;

    auto http = m_http;
    HttpRequest request;
    request.url = baseWithoutTrailingSlashes(credentials->baseUrl) + QStringLiteral("/api/states");
    request.headers = bearer(*credentials);
    const HttpResponse response = co_await http->send(std::move(request));

    result.resources = resourcesFromStates(response.rawBody);
    result.providers.append(Json{{"id", json::ss(adapterId())},
                                 {"name", "Home Assistant (Standalone)"},
                                 {"type", "homeassistant"},
                                 {"status", "connected"}});
    co_return result;
}

QCoro::Task<Json> HaLocalAdapter::executeAction(QString action, Json params, QString resourceId)
{
    const std::optional<HaRestCredentials> credentials = co_await loadCredentials();
    if (!credentials || !credentials->isComplete())
        throw StateError(
            QStringLiteral("Home Assistant Standalone credentials are not configured."));

    const QString entityId =
        resourceId.startsWith(kEntityPrefix) ? resourceId.mid(kEntityPrefix.size()) : resourceId;
    const std::optional<QString> service = serviceFor(action);
    if (!service)
        throw StateError(QStringLiteral("Unsupported Standalone HA action: ") + action);

    Json body = Json::object();
    body["entity_id"] = json::ss(entityId);
    if (params.is_object()) {
        for (const auto &[key, value] : params.items())
            body[key] = value;
    }

    // Domain and service go into the path as single encoded segments, so an entity id cannot
    // reach another endpoint.
    auto http = m_http;
    HttpRequest request;
    request.method = "POST";
    request.url = baseWithoutTrailingSlashes(credentials->baseUrl) +
                  QStringLiteral("/api/services/") + encodePathSegment(domainOf(entityId)) + u'/' +
                  encodePathSegment(*service);
    request.headers = bearer(*credentials);
    request.json = std::move(body);
    co_await http->send(std::move(request));

    Json result = Json::object();
    result["ok"] = true;
    result["action"] = json::ss(action);
    result["entity_id"] = json::ss(entityId);
    co_return result;
}

const Provider<std::shared_ptr<HaLocalAdapter>> haLocalAdapterProvider{
    "haLocalAdapterProvider", [](Ref &) {
        return std::make_shared<HaLocalAdapter>(createKestruneSecureStorage(), createHttpClient());
    }};

} // namespace kestrune
