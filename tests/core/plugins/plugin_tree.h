/*
 * Builds plugin folders on disk for tests, in a temporary directory that is removed along with the
 * object. The writing methods create the parent folders they need and return the cleaned path, so
 * a result can be compared directly with a path reported by the code under test.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace kestrune::test {

/// Plugin folders in a temporary directory.
class PluginTree
{
public:
    QString path(const QString &relative) const
    {
        // Cleaning drops a trailing slash, so "a/" and "a" give the same path.
        return QDir::cleanPath(m_dir.filePath(relative));
    }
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
    /// A plugin folder with its manifest and, when `withEntry`, its entry script.
    QString plugin(const QString &relative, const QString &id, const QString &name,
                   bool withEntry = true, const QString &type = QStringLiteral("capability")) const
    {
        // The values go in unquoted and must be plain YAML scalars. The manifest names index.js
        // even without `withEntry`, which gives a plugin whose entry is missing.
        write(relative + QStringLiteral("/kestrune-plugin.yaml"),
              QStringLiteral("type: %1\nid: %2\nname: %3\nversion: '1.0'\nentry: index.js\n"
                             "provider_types: [x.y]\n")
                  .arg(type, id, name)
                  .toUtf8());
        if (withEntry)
            write(relative + QStringLiteral("/index.js"));
        return path(relative);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace kestrune::test
