#pragma once

#include "core/auth/local_user_account.h"
#include "core/auth/user_credential_store.h"
#include "core/auth/user_registry.h"
#include "core/common/serial_queue.h"
#include "core/container/container.h"
#include "core/runtime/runtime_config.h"
#include "core/storage/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>

namespace kestrune {

/// Turns an older single-user install into the per-account layout: creates the owner
/// account, moves the old database into the owner's folder and imports the daemon's old
/// owner. Does nothing once any account exists.
///
/// Runs are serialised: start-up asks for the migration from several places, and two runs
/// must never move the same files at once.
class UserMigrationService
{
public:
    static const QString legacyOwnerId;

    UserMigrationService(std::shared_ptr<UserRegistry> registry,
                         std::shared_ptr<UserCredentialStore> credentials,
                         QString runtimeUrl = RuntimeConfig::loopbackDefaultUrl());

    /// Creates the owner account and moves the legacy database when there are no accounts
    /// and a legacy database exists.
    QCoro::Task<> migrateLegacyInstallIfNeeded();
    /// The whole migration, including the import of the daemon's old owner.
    QCoro::Task<> syncWithRuntime();

    /// The platform's application-support directory followed by "kestrune".
    static QString legacyDatabaseBase();

private:
    QCoro::Task<> migrateLegacyDatabase();
    QCoro::Task<> importRuntimeOwner();
    QCoro::Task<> storeLegacyOwner();

    std::shared_ptr<UserRegistry> m_registry;
    std::shared_ptr<UserCredentialStore> m_credentials;
    QString m_runtimeUrl;
    // Each run starts after the previous one ended; the registry check at the start of every
    // step then makes the later runs return at once.
    SerialQueue m_runs;
};

inline const Provider<std::shared_ptr<UserMigrationService>> userMigrationServiceProvider{
    "userMigrationServiceProvider", [](Ref &) {
        return std::make_shared<UserMigrationService>(
            std::make_shared<UserRegistry>(),
            std::make_shared<UserCredentialStore>(createKestruneSecureStorage()));
    }};

} // namespace kestrune
