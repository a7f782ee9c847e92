#pragma once

#include "core/container/container.h"
#include "core/storage/secure_storage.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kestrune {

/// The kiosk tenant a shared display runs as. A loaded configuration has both fields
/// non-empty.
struct KioskConfig
{
    QString userId;
    QString authToken;

    bool operator==(const KioskConfig &) const = default;
};

/// Keeps the kiosk configuration across restarts: the user id and token in secure storage,
/// and a marker "kiosk.json" holding only the user id in the data directory.
class KioskModeStore
{
public:
    explicit KioskModeStore(std::shared_ptr<KestruneSecureStorage> storage);

    /// The stored configuration, or none. An older "kiosk.json" that still holds the token is
    /// moved into secure storage on the way.
    QCoro::Task<std::optional<KioskConfig>> load();
    /// Stores the configuration; fails with a StateError when the secure storage does not
    /// keep the values (then "kiosk.json" is not written).
    QCoro::Task<> save(KioskConfig config);
    /// Removes both secure keys and "kiosk.json".
    QCoro::Task<> clear();
    QCoro::Task<bool> isEnabled();

    static const QString userIdKey;
    static const QString authTokenKey;

private:
    std::shared_ptr<KestruneSecureStorage> m_storage;
};

inline const Provider<std::shared_ptr<KioskModeStore>> kioskModeStoreProvider{
    "kioskModeStoreProvider",
    [](Ref &) { return std::make_shared<KioskModeStore>(createKestruneSecureStorage()); }};

} // namespace kestrune
