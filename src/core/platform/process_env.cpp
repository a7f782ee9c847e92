/*
 * Gives read access to environment variables and finds the path of the running executable.
 */
#include "core/platform/process_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace kestrune {

std::optional<QString> ProcessEnv::get(const QString &name)
{
    return envValue(name);
}

std::optional<QString> ProcessEnv::envValue(const QString &name)
{
    // Kept in a variable because both lookups below use a pointer into its bytes.
    const QByteArray key = name.toLocal8Bit();
    // The set test separates an unset variable from one set to empty text.
    if (name.isEmpty() || !qEnvironmentVariableIsSet(key.constData()))
        return std::nullopt;
    return qEnvironmentVariable(key.constData());
}

std::optional<QString> ProcessEnv::scriptPath()
{
    try {
        QString path;
        // applicationFilePath needs an application object; before one exists, the /proc link below
        // supplies the path.
        if (QCoreApplication::instance())
            path = QCoreApplication::applicationFilePath();
        // canonicalFilePath follows the link to the real executable and is empty when the target
        // does not exist.
        if (path.isEmpty())
            path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (path.isEmpty())
            return std::nullopt;
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

QMap<QString, QString> ProcessEnv::all()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> copy;
    for (const QString &name : environment.keys())
        copy.insert(name, environment.value(name));
    return copy;
}

} // namespace kestrune
