#pragma once

#include "core/common/json.h"

#include <QString>
#include <QStringList>

namespace kestrune {

/// Everything "kestruned.yaml" says, resolved.
struct KestrunedYamlContent
{
    bool serverModeEnabled = false;
    QString authToken;
    QStringList allowCidrs;
    QString dataDir;
    QStringList pluginDirs;
    /// Plugin id to that plugin's settings (a map, or a single value), in file order.
    Json pluginConfig = Json::object();
    /// Written as given; the caller sorts.
    QStringList disabledPlugins;
};

/// The exact text of the hosted daemon's configuration file. The daemon's own parser reads
/// it, so the layout is fixed; every text goes through quoteYamlScalar.
QString renderKestrunedYaml(const KestrunedYamlContent &content);

/// A key or text value as YAML: bare when YAML reads it back as plain text of the same
/// characters or, by design, as the boolean or number it spells; otherwise double-quoted with
/// escapes.
QString quoteYamlScalar(const QString &text);

/// A plugin setting as YAML: booleans and numbers plain, texts quoted as above, null as
/// "null", lists and maps as flow collections.
QString yamlValueText(const Json &value);

} // namespace kestrune
