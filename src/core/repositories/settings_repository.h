#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace kestrune {

/// The user's settings, one text value per key. The keys and the format of their values
/// belong to their callers.
class SettingsRepository
{
public:
    virtual ~SettingsRepository() = default;

    /// The stored value, or none when the key was never set.
    virtual QCoro::Task<std::optional<QString>> get(QString key) = 0;
    virtual QCoro::Task<> set(QString key, QString value) = 0;
};

} // namespace kestrune
