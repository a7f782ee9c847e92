#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>

#include "core/container/container.h"
#include "core/models/share_models.h"
#include "core/runtime/runtime_api_client.h"
#include "core/runtime/runtime_config.h"

namespace kestrune {

/// The shares between users of one daemon: grants made and received, possible grantees,
/// the user's own providers and resources as targets.
class ShareService
{
public:
    explicit ShareService(std::shared_ptr<RuntimeApiClient> client);

    QCoro::Task<ShareGrantCollection> listShares(RuntimeConfig config) const;
    QCoro::Task<QList<RuntimeUserSummary>> listUsers(RuntimeConfig config) const;
    /// The new grant's id, "" when the daemon gave none.
    QCoro::Task<QString> createShare(RuntimeConfig config, QString granteeUserId,
                                     SharePermission permission, ShareScope scope,
                                     QString targetId) const;
    QCoro::Task<> revokeShare(RuntimeConfig config, QString shareId) const;
    /// Display names of providers and resources by id; a resource's name wins over a
    /// provider's of the same id.
    QCoro::Task<QHash<QString, QString>> loadTargetLabels(RuntimeConfig config) const;
    /// Providers and resources not shared with the user, sorted by label (code units).
    QCoro::Task<QList<ShareTargetOption>> listOwnedShareTargets(RuntimeConfig config) const;

private:
    std::shared_ptr<RuntimeApiClient> m_client;
};

inline const Provider<std::shared_ptr<ShareService>> shareServiceProvider{
    "shareServiceProvider",
    [](Ref &ref) { return std::make_shared<ShareService>(ref.watch(runtimeApiClientProvider)); }};

} // namespace kestrune
