/*
 * Puts plugin folders on disk for tests that need real files to discover. One helper builds the
 * manifest text, another writes it with a small entry script, and a struct uses both in its
 * constructor to fill a temporary folder. Tests pass on the struct's root path. The files vanish
 * with the struct, so it has to outlive whatever reads them.
 */
#pragma once

#include "providers_daemon_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace kestrune::test {

/// Writes a plugin folder: its manifest and, unless `withEntry` is false, its entry file.
inline QString writePlugin(const QString &parent, const QString &folder, const QByteArray &manifest,
                           bool withEntry = true)
{
    const QString dir = parent + QLatin1Char('/') + folder;
    // Creates missing parents too; CustomPlugins relies on this, as it never makes its root folder
    // itself.
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/kestrune-plugin.yaml"));
    if (file.open(QIODevice::WriteOnly))
        file.write(manifest);
    if (withEntry) {
        QFile entry(dir + QStringLiteral("/index.js"));
        if (entry.open(QIODevice::WriteOnly))
            entry.write("module.exports = {};\n");
    }
    return dir;
}

// Values go in unquoted, so each must be valid as a plain YAML scalar. The entry path has to match
// the script name used by writePlugin.
inline QByteArray manifest(const QString &id, const QString &name, const QString &type,
                           const QStringList &providerTypes = {})
{
    QByteArray text = "id: " + id.toUtf8() + "\nname: " + name.toUtf8() +
                      "\nversion: 1.0.0\ntype: " + type.toUtf8() + "\nentry: ./index.js\n";
    if (!providerTypes.isEmpty()) {
        text += "provider_types:\n";
        for (const QString &t : providerTypes)
            text += "  - " + t.toUtf8() + "\n";
    }
    return text;
}

/// A folder of custom plugins: a notification plugin (Pager), a capability plugin whose entry
/// file is missing (Lens), a folder whose manifest is invalid, and custom provider plugins for
/// Uptime Kuma (two), Home Assistant, the container engine and the local network.
struct CustomPlugins
{
    CustomPlugins()
    {
        // The space in the folder name runs through every path built from root, so code that
        // stores or compares these paths has to cope with it.
        root = home.path() + QStringLiteral("/my plugins");
        writePlugin(root, QStringLiteral("pager"),
                    manifest(QStringLiteral("com.example.pager"), QStringLiteral("Pager"),
                             QStringLiteral("notification")));
        writePlugin(root, QStringLiteral("lens"),
                    manifest(QStringLiteral("com.example.lens"), QStringLiteral("Lens"),
                             QStringLiteral("capability")),
                    false);
        // The bracket is never closed, so the YAML does not parse, although the folder does have
        // an entry file.
        writePlugin(root, QStringLiteral("broken"), "id: [unclosed\n");
        // Kuma A and Kuma B share one provider type, which lets a test show that settings are kept
        // per plugin id.
        writePlugin(root, QStringLiteral("kuma-a"),
                    manifest(QStringLiteral("com.example.kuma-a"), QStringLiteral("Kuma A"),
                             QStringLiteral("provider"), {QStringLiteral("uptimekuma.monitor")}));
        writePlugin(root, QStringLiteral("kuma-b"),
                    manifest(QStringLiteral("com.example.kuma-b"), QStringLiteral("Kuma B"),
                             QStringLiteral("provider"), {QStringLiteral("uptimekuma.monitor")}));
        writePlugin(root, QStringLiteral("ha"),
                    manifest(QStringLiteral("com.example.ha"), QStringLiteral("House"),
                             QStringLiteral("provider"), {QStringLiteral("homeassistant.core")}));
        writePlugin(root, QStringLiteral("dock"),
                    manifest(QStringLiteral("com.example.dock"), QStringLiteral("Dock Mirror"),
                             QStringLiteral("provider"), {QStringLiteral("docker.engine")}));
        writePlugin(root, QStringLiteral("lan"),
                    manifest(QStringLiteral("com.example.lan"), QStringLiteral("Lan Scout"),
                             QStringLiteral("provider"), {QStringLiteral("local.network")}));
    }

    QTemporaryDir home;
    QString root;
};

} // namespace kestrune::test
