#pragma once

#include "core/hosting/embedded_runtime_paths.h"
#include "core/storage/app_files.h"
#include "temp_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

namespace kestrune::test {

/// A temporary file tree with a fake host over it: executable folder, working folder and
/// environment point inside the tree, and a throwaway home holds the application data
/// folder. One tree at a time: the home is process-wide.
class HostingTree
{
public:
    HostingTree()
    {
        host.executableDir = [this] { return m_executableDir; };
        host.currentDir = [this] { return m_currentDir; };
        host.scriptPath = [this] { return m_scriptPath; };
        host.environment = [this](const QString &name) -> std::optional<QString> {
            if (!m_environment.contains(name))
                return std::nullopt;
            return m_environment.value(name);
        };
        host.findExecutable = [this](const QString &) { return m_whichNode; };
        host.applicationSupportRoot = [] { return AppFiles::kestruneSupportPath(); };
        m_executableDir = mkdir(QStringLiteral("bin"));
        m_currentDir = mkdir(QStringLiteral("work"));
        m_scriptPath = path(QStringLiteral("bin/kestrune-console"));
    }

    HostingTree(const HostingTree &) = delete;
    HostingTree &operator=(const HostingTree &) = delete;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString mkdir(const QString &relative) const
    {
        QDir().mkpath(path(relative));
        return path(relative);
    }
    QString write(const QString &relative, const QByteArray &content = "x") const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return file;
    }
    QByteArray read(const QString &relative) const
    {
        QFile f(path(relative));
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll();
    }
    /// A development repository (entry script and package.json).
    QString makeRepo(const QString &relative) const
    {
        write(relative + QStringLiteral("/runtime/dist/index.js"));
        write(relative + QStringLiteral("/package.json"), "{}");
        return path(relative);
    }
    /// A packaged runtime folder "kestrune" inside `relative`, with or without its own Node.js.
    QString makePackaged(const QString &relative, bool withNode) const
    {
        const QString root = relative.isEmpty() ? QStringLiteral("kestrune")
                                                : relative + QStringLiteral("/kestrune");
        write(root + QStringLiteral("/runtime/dist/index.js"));
        if (withNode)
            write(root + QStringLiteral("/node/bin/node"));
        return path(root);
    }
    /// The application data folder (inside the throwaway home).
    QString supportDir() const { return m_home.kestruneDataPath(); }

    void setExecutableDir(const QString &dir) { m_executableDir = dir; }
    void setCurrentDir(const QString &dir) { m_currentDir = dir; }
    void setScriptPath(std::optional<QString> script) { m_scriptPath = std::move(script); }
    void setEnv(const QString &name, const QString &value) { m_environment.insert(name, value); }
    void unsetEnv(const QString &name) { m_environment.remove(name); }
    void setWhichNode(const QString &answer) { m_whichNode = answer; }

    EmbeddedRuntimeHost host;

private:
    TempDataDir m_home;
    QTemporaryDir m_dir;
    QString m_executableDir;
    QString m_currentDir;
    std::optional<QString> m_scriptPath;
    QMap<QString, QString> m_environment;
    QString m_whichNode;
};

} // namespace kestrune::test
