#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace kestrune {

/// The process environment and the path of the running program.
class ProcessEnv
{
public:
    /// The variable's value, or none when it is not set (a set empty value is a value).
    static std::optional<QString> get(const QString &name);
    /// Same as get; the environment lookup itself.
    static std::optional<QString> envValue(const QString &name);
    /// The running program's file path, or none when the system cannot tell it.
    static std::optional<QString> scriptPath();
    /// A copy of the whole environment; changing it changes nothing else.
    static QMap<QString, QString> all();
};

} // namespace kestrune
