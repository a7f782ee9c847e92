/*
 * Turns the daemon client's JSON replies into share models, and passes share creation and
 * revocation on to it. Each method is a coroutine that awaits the client and then builds its
 * result in local containers, so calls share no state here but the client pointer. Labels and
 * share targets each take two requests, one after the other, providers before resources.
 */
#include "core/runtime/share_service.h"

#include <algorithm>

namespace kestrune {

namespace {

QList<ShareGrantModel> grants(const Json &reply, std::string_view key)
{
    QList<ShareGrantModel> list;
    for (const Json &item : RuntimeApiClient::objectList(reply, key))
        list.append(ShareGrantModel::fromJson(item));
    return list;
}

// Appends to what is already in the list, so one call per scope builds a mixed list.
void addTargets(QList<ShareTargetOption> &targets, const QList<Json> &objects, ShareScope scope)
{
    for (const Json &object : objects) {
        // Only a JSON true skips the object; any other value keeps it as a target.
        if (json::member(object, "shared") == Json(true))
            continue;
        const QString id = json::requiredString(object, "id");
        const QString label = json::optionalString(object, "name").value_or(id);
        targets.append(ShareTargetOption{id, label, scope});
    }
}

void addLabels(QHash<QString, QString> &labels, const QList<Json> &objects)
{
    for (const Json &object : objects) {
        // Unlike a share target, an object without an id is passed over here, as there is no key
        // to file its label under.
        const auto id = json::optionalString(object, "id");
        if (!id)
            continue;
        labels.insert(*id, json::optionalString(object, "name").value_or(*id));
    }
}

} // namespace

ShareService::ShareService(std::shared_ptr<RuntimeApiClient> client)
    : m_client(std::move(client))
{}

// The config is taken by value so that it lives in the coroutine's frame while the request is
// pending.
QCoro::Task<ShareGrantCollection> ShareService::listShares(RuntimeConfig config) const
{
    const Json reply = co_await m_client->getShares(config);
    co_return ShareGrantCollection{grants(reply, "granted"), grants(reply, "received")};
}

QCoro::Task<QList<RuntimeUserSummary>> ShareService::listUsers(RuntimeConfig config) const
{
    const QList<Json> users = co_await m_client->getUsers(config);
    QList<RuntimeUserSummary> summaries;
    for (const Json &user : users)
        summaries.append(RuntimeUserSummary::fromJson(user));
    co_return summaries;
}

QCoro::Task<QString> ShareService::createShare(RuntimeConfig config, QString granteeUserId,
                                               SharePermission permission, ShareScope scope,
                                               QString targetId) const
{
    QString id = co_await m_client->createShare(config, granteeUserId, name(permission),
                                                name(scope), targetId);
    co_return id;
}

QCoro::Task<> ShareService::revokeShare(RuntimeConfig config, QString shareId) const
{
    co_await m_client->revokeShare(config, shareId);
}

QCoro::Task<QHash<QString, QString>> ShareService::loadTargetLabels(RuntimeConfig config) const
{
    // The client is held locally: this service may be gone after the first await.
    const auto client = m_client;
    const QList<Json> providers = co_await client->getProviders(config);
    const QList<Json> resources = co_await client->getResources(config);
    QHash<QString, QString> labels;
    addLabels(labels, providers);
    // Must come second: insert replaces the value of an existing key, which is what lets a
    // resource's name win.
    addLabels(labels, resources);
    co_return labels;
}

QCoro::Task<QList<ShareTargetOption>>
ShareService::listOwnedShareTargets(RuntimeConfig config) const
{
    const auto client = m_client;
    const QList<Json> providers = co_await client->getProviders(config);
    const QList<Json> resources = co_await client->getResources(config);
    QList<ShareTargetOption> targets;
    // The stable sort keeps this order among equal labels: a provider and a resource both labelled
    // "db" stay provider first.
    addTargets(targets, providers, ShareScope::provider);
    addTargets(targets, resources, ShareScope::resource);
    // Plain UTF-16 code-unit order: upper case before lower case, no locale rules.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const auto &a, const auto &b) { return a.label < b.label; });
    co_return targets;
}

} // namespace kestrune
