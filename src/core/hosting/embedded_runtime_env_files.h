#pragma once

#include "core/hosting/embedded_runtime_paths.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace kestrune {

/// The entries of an env file: keys in the order they first appeared, each with its latest
/// value.
class EnvFileMap
{
public:
    /// Replaces the value of a known key in place; a new key goes to the end.
    void set(const QString &key, const QString &value);
    bool contains(const QString &key) const { return m_values.contains(key); }
    QString value(const QString &key) const { return m_values.value(key); }
    const QStringList &keys() const { return m_keys; }
    bool isEmpty() const { return m_keys.isEmpty(); }
    QList<QPair<QString, QString>> entries() const;

    bool operator==(const EnvFileMap &other) const { return entries() == other.entries(); }

private:
    QStringList m_keys;
    QHash<QString, QString> m_values;
};

/// The env files around the hosted daemon, and the support ".env" in the application data
/// folder through which provider secrets reach it.
class EmbeddedRuntimeEnvFiles
{
public:
    /// The entries of env-file text; lines that do not assign a value are skipped.
    static EnvFileMap parse(const QString &text);
    /// One "key=value" line per entry, each ending with a line feed; "\n" when empty.
    static QString render(const EnvFileMap &entries);
    /// The text with each key of `values` set: the lines that assign it are replaced in
    /// place, a missing key is appended; every other line (comments, "export"
    /// lines, anything parse skips) stays exactly as it was.
    static QString withValues(const QString &text, const EnvFileMap &values);

    /// The file's entries; an empty map when no file is there.
    static QCoro::Task<EnvFileMap> loadEnvFile(QString path);
    /// Replaces the file, owner-only: it holds secrets.
    static QCoro::Task<> writeEnvFile(QString path, EnvFileMap entries);
    /// ".env" beside the daemon's configuration file, in the application data folder.
    static QString supportEnvPath(const EmbeddedRuntimePaths &paths);
    /// Keys that the support env file takes from the other env files.
    static bool shouldInjectEnvKey(const QString &key);
    /// Brings the support env file up to date from the other candidates: provider secrets are
    /// added or fill blank values; a value already set there is never overwritten.
    static QCoro::Task<> syncEnvFile(EmbeddedRuntimePaths paths,
                                     EmbeddedRuntimeHost host = EmbeddedRuntimeHost::system());
};

} // namespace kestrune
