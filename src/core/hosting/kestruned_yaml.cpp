/*
 * Renders the daemon's configuration as YAML text, using string building alone and touching no
 * files. renderKestrunedYaml lays out the sections with fixed indentation and fills them through
 * listLines and pluginConfigBlock. Plain strings and keys pass through quoteYamlScalar, which
 * quotes when needsQuotes asks for it, and JSON values pass through valueText, which writes nested
 * data in YAML's one-line flow style.
 */
#include "core/hosting/kestruned_yaml.h"

#include <cmath>

namespace kestrune {

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// "-" and "?" start a block entry or a complex key when a blank or the line's end follows:
// left bare, a value such as "-" makes the whole file unreadable.
const QString plainStartIndicators = QStringLiteral("[]{},&*!|>'%@\"`-?");

// Inside a flow collection these end a plain scalar.
const QString flowIndicators = QStringLiteral("[]{},");

// Builds a double-quoted scalar, the YAML form that can carry control characters through escapes.
// A text of a, line feed, b comes out as "a\nb" with the escape spelled out, so a value stays on
// one line and cannot disturb the indentation.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case 0x00:
            out += QLatin1String("\\0");
            break;
        case 0x07:
            out += QLatin1String("\\a");
            break;
        case 0x08:
            out += QLatin1String("\\b");
            break;
        case 0x09:
            out += QLatin1String("\\t");
            break;
        case 0x0a:
            out += QLatin1String("\\n");
            break;
        case 0x0b:
            out += QLatin1String("\\v");
            break;
        case 0x0c:
            out += QLatin1String("\\f");
            break;
        case 0x0d:
            out += QLatin1String("\\r");
            break;
        case 0x1b:
            out += QLatin1String("\\e");
            break;
        default:
            // Characters in the control category lie below 0xA0, so two hex digits are enough:
            // 0x01 becomes \x01 and 0x7f becomes \x7f.
            if (isControl(c))
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Decides by characters alone. "home-assistant" stays bare because its dash is not in front, while
// "-x", "a b" and "a:b" are quoted. Blanks, colons and hashes count at any position, which is
// stricter than YAML asks but needs no look at the neighbouring characters.
bool needsQuotes(const QString &text)
{
    // An empty plain scalar would read back as null, not as an empty string.
    if (text.isEmpty())
        return true;
    if (plainStartIndicators.contains(text.front()))
        return true;
    for (const QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(':') || c == QLatin1Char('#') || isControl(c))
            return true;
    }
    return false;
}

QString numberText(const Json &value)
{
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number_unsigned())
        return QString::number(value.get<quint64>());
    const double d = value.get<double>();
    // NaN and the infinities have no decimal digits, so they take YAML's own spellings.
    if (std::isnan(d))
        return QStringLiteral(".nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral(".inf") : QStringLiteral("-.inf");
    // A whole real keeps its ".0" so it reads back as a real.
    return json::doubleText(d);
}

// Writes any JSON value on one line. `inFlow` is true for whatever sits inside brackets or braces,
// keys included, and is passed down through the recursion. The object {"a": [1, "x,y"]} becomes
// {a: [1, "x,y"]}, but the string "x,y" on its own stays bare.
QString valueText(const Json &value, bool inFlow)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return numberText(value);
    case Json::value_t::string: {
        const QString text = json::qs(value.get<std::string>());
        // needsQuotes looks for brackets and commas at the front only. Inside a collection one
        // further on, as in "a]b", would end the item early, so the whole text is searched here
        // first.
        if (inFlow) {
            for (const QChar c : text) {
                if (flowIndicators.contains(c))
                    return escaped(text);
            }
        }
        return quoteYamlScalar(text);
    }
    case Json::value_t::array: {
        QStringList items;
        for (const Json &item : value)
            items.append(valueText(item, true));
        return QLatin1Char('[') + items.join(QLatin1String(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QStringList items;
        // A key is wrapped as a JSON string to go through the same flow rules as a value; a key
        // with a comma is therefore quoted too.
        for (auto it = value.begin(); it != value.end(); ++it)
            items.append(valueText(Json(it.key()), true) + QLatin1String(": ") +
                         valueText(it.value(), true));
        return QLatin1Char('{') + items.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    case Json::value_t::binary:
        break;
    }
    return QStringLiteral("null");
}

// The items sit four columns in, below list keys that stand at two. No break follows the last
// item, so the next section has to start with its own.
QString listLines(const QStringList &items)
{
    QStringList lines;
    for (const QString &item : items)
        lines.append(QStringLiteral("    - ") + quoteYamlScalar(item));
    return lines.join(QLatin1Char('\n'));
}

// Puts plugin names at four columns and their settings at six, one line per setting, below the
// "config" key at two. Settings that are not an object go on a single line under the name. A
// config that is no object gives empty text.
QString pluginConfigBlock(const Json &config)
{
    QStringList lines;
    if (!config.is_object())
        return {};
    for (auto plugin = config.begin(); plugin != config.end(); ++plugin) {
        lines.append(QStringLiteral("    ") + quoteYamlScalar(json::qs(plugin.key())) +
                     QLatin1Char(':'));
        const Json &settings = plugin.value();
        if (settings.is_object()) {
            for (auto entry = settings.begin(); entry != settings.end(); ++entry)
                lines.append(QStringLiteral("      ") + quoteYamlScalar(json::qs(entry.key())) +
                             QLatin1String(": ") + yamlValueText(entry.value()));
        } else {
            lines.append(QStringLiteral("      ") + yamlValueText(settings));
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString quoteYamlScalar(const QString &text)
{
    return needsQuotes(text) ? escaped(text) : text;
}

QString yamlValueText(const Json &value)
{
    return valueText(value, false);
}

// The pieces are joined in file order. Each later section begins with the line break that ends the
// one before it, so moving or dropping a piece means checking the breaks around it.
QString renderKestrunedYaml(const KestrunedYamlContent &content)
{
    QString text = QStringLiteral("server:\n  host: ");
    // Server mode listens on all IPv4 interfaces; otherwise the daemon is reachable from this
    // machine alone.
    text += content.serverModeEnabled ? QStringLiteral("0.0.0.0") : QStringLiteral("127.0.0.1");
    text += QStringLiteral("\n  port: 7420\n  auth_token: ") + quoteYamlScalar(content.authToken);
    // Depends on the list alone, not on server mode. With an empty list the key is left out
    // altogether, since a key with nothing below it would read as null; "disabled" is handled the
    // same way.
    if (!content.allowCidrs.isEmpty())
        text += QStringLiteral("\n  allow_cidrs:\n") + listLines(content.allowCidrs);
    text += QStringLiteral("\n\ndata:\n  dir: ") + quoteYamlScalar(content.dataDir);
    text += QStringLiteral("\n\nplugins:\n  dirs:\n") + listLines(content.pluginDirs);
    text += QStringLiteral("\n  config:\n") + pluginConfigBlock(content.pluginConfig);
    if (!content.disabledPlugins.isEmpty())
        text += QStringLiteral("\n  disabled:\n") + listLines(content.disabledPlugins);
    text += QLatin1Char('\n');
    return text;
}

} // namespace kestrune
