#pragma once

#include "core/container/container.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kestrune {

/// What the runtime search looks at: the running program, its environment and the
/// application data folder. The product uses system(); tests point each part at a temporary
/// tree so nothing reads the real home or the machine's PATH.
struct EmbeddedRuntimeHost
{
    /// The folder that holds the running executable, links resolved.
    std::function<QString()> executableDir;
    std::function<QString()> currentDir;
    /// The running program's file path, or none when the system cannot tell it.
    std::function<std::optional<QString>()> scriptPath;
    /// An environment variable, or none when it is not set.
    std::function<std::optional<QString>(const QString &)> environment;
    /// The system's own lookup of a program by name, tried when no PATH entry has the
    /// interpreter; empty when it finds nothing.
    std::function<QString(const QString &)> findExecutable;
    /// The application data folder, created with its missing parents.
    std::function<QCoro::Task<QString>()> applicationSupportRoot;

    static EmbeddedRuntimeHost system();
};

/// Where the hosted daemon lives and what it is given on disk. Stateless: every call looks at
/// the file system and the environment again.
struct EmbeddedRuntimePaths
{
    /// A packaged runtime folder or a development repository.
    QString rootDir;
    QString entryScript;
    /// "kestruned.yaml" in the application data folder.
    QString configPath;
    /// "data" in the application data folder.
    QString dataDir;
    /// The root's shipped plugin folders that exist, in a fixed order.
    QStringList pluginDirs;
    QString nodeExecutable;
    bool isPackaged = false;

    bool operator==(const EmbeddedRuntimePaths &) const = default;

    /// Finds the runtime root and its interpreter. Fails with a StateError whose message says
    /// what is missing.
    static QCoro::Task<EmbeddedRuntimePaths>
    resolve(EmbeddedRuntimeHost host = EmbeddedRuntimeHost::system());
    /// The env files that may hold provider secrets, in priority order, without duplicates;
    /// none of them needs to exist.
    static QCoro::Task<QStringList>
    envFileCandidates(EmbeddedRuntimeHost host = EmbeddedRuntimeHost::system());

    /// Both "runtime/dist/index.js" and "package.json" exist below the folder as files.
    static bool isRepoRoot(const QString &folder);
};

/// The host the runtime search looks at; tests replace it with a temporary tree.
inline const Provider<EmbeddedRuntimeHost> embeddedRuntimeHostProvider{
    "embeddedRuntimeHostProvider", [](Ref &) { return EmbeddedRuntimeHost::system(); }};

} // namespace kestrune
