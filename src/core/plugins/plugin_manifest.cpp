/*
 * Turns the text of a plugin manifest into a checked PluginManifest, or throws at the first rule
 * it breaks. The parser has the YAML read into a Json value, requires a mapping and hands it to
 * fromMap, which checks the type first, then the required texts, then the optional ones. The rule
 * that spans two fields, that a provider names its provider types, is checked in the parser alone,
 * so a direct caller of fromMap does not get it.
 */
#include "core/plugins/plugin_manifest.h"

#include "core/common/errors.h"
#include "core/common/yaml_values.h"

namespace kestrune {

namespace {

// The result points into `map` and must not outlive it. A key that is present with a null value
// gives a non-null pointer, so callers still test the type.
const Json *member(const Json &map, const char *key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Trimming comes before the empty test, so a text of blanks counts as missing. A number is not
// converted to text but fails like an absent key.
QString requiredText(const Json &map, const char *key)
{
    const Json *value = member(map, key);
    if (value && value->is_string()) {
        const QString text = json::qs(value->get<std::string>()).trimmed();
        if (!text.isEmpty())
            return text;
    }
    throw FormatException(
        QStringLiteral("Missing or invalid \"%1\" in plugin manifest").arg(QLatin1String(key)));
}

// Lenient where requiredText throws: [" a ", 3, ""] gives ["a"], and anything but an array gives
// an empty list.
QStringList manifestTextItems(const Json &map, const char *key)
{
    QStringList items;
    const Json *value = member(map, key);
    if (!value || !value->is_array())
        return items;
    for (const Json &item : *value) {
        if (!item.is_string())
            continue;
        const QString text = json::qs(item.get<std::string>()).trimmed();
        if (!text.isEmpty())
            items.append(text);
    }
    return items;
}

} // namespace

QString pluginTypeName(PluginType type)
{
    switch (type) {
    case PluginType::provider:
        return QStringLiteral("provider");
    case PluginType::capability:
        return QStringLiteral("capability");
    case PluginType::notification:
        return QStringLiteral("notification");
    }
    return {};
}

// Compares with what pluginTypeName returns, so both directions share one spelling. A new
// enumerator must join the list below too, or its name reads as unknown.
std::optional<PluginType> pluginTypeFromName(const QString &name)
{
    for (PluginType type :
         {PluginType::provider, PluginType::capability, PluginType::notification}) {
        if (pluginTypeName(type) == name)
            return type;
    }
    return std::nullopt;
}

PluginManifest PluginManifest::fromMap(const Json &map)
{
    PluginManifest manifest;
    const std::optional<QString> typeName = json::optionalString(map, "type");
    const std::optional<PluginType> type = typeName ? pluginTypeFromName(*typeName) : std::nullopt;
    if (!type)
        throw FormatException(QStringLiteral("Invalid or missing plugin type"));
    manifest.type = *type;

    manifest.providerTypes = manifestTextItems(map, "provider_types");
    // "permissions", "capabilities" and "actions" are the daemon's: they never fail a
    // manifest and the console keeps none of them.

    manifest.id = requiredText(map, "id");
    manifest.name = requiredText(map, "name");
    manifest.version = requiredText(map, "version");
    manifest.entry = requiredText(map, "entry");

    manifest.description = json::optionalString(map, "description");
    manifest.author = json::optionalString(map, "author");
    manifest.homepage = json::optionalString(map, "homepage");
    manifest.minRuntimeVersion = json::optionalString(map, "min_runtime_version");
    return manifest;
}

PluginManifest PluginManifest::invalidPlaceholder()
{
    PluginManifest manifest;
    manifest.id = QStringLiteral("invalid.manifest");
    manifest.name = QStringLiteral("Invalid manifest");
    manifest.version = QStringLiteral("0.0.0");
    manifest.type = PluginType::provider;
    return manifest;
}

PluginManifest PluginManifestParser::parse(const QString &text) const
{
    const Json map = yaml::parse(text);
    if (!map.is_object())
        throw FormatException(QStringLiteral("Plugin manifest must be a YAML mapping"));
    PluginManifest manifest = PluginManifest::fromMap(map);
    // Judged after blank and non-text items were dropped, so a list holding only "" fails as well.
    if (manifest.type == PluginType::provider && manifest.providerTypes.isEmpty())
        throw FormatException(
            QStringLiteral("Provider plugin \"%1\" must declare provider_types").arg(manifest.id));
    return manifest;
}

} // namespace kestrune
