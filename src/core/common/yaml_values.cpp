#include "core/common/yaml_values.h"

#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <limits>

namespace kestrune::yaml {

namespace {

// Aliases let a small document expand into a huge or endless tree; these bound the work.
const int maxDepth = 256;
const long maxNodes = 100'000;

QRegularExpression anchored(const char *pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QLatin1String(pattern)));
}

// The YAML 1.2 core schema's resolution patterns.
const QRegularExpression decimalInteger = anchored("[-+]?[0-9]+");
const QRegularExpression octalInteger = anchored("0o[0-7]+");
const QRegularExpression hexInteger = anchored("0x[0-9a-fA-F]+");
const QRegularExpression decimalReal =
    anchored("[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?");
const QRegularExpression infinity = anchored("[-+]?\\.(inf|Inf|INF)");
const QRegularExpression notANumber = anchored("\\.(nan|NaN|NAN)");

bool matches(const QString &text, const QRegularExpression &pattern)
{
    return pattern.match(text).hasMatch();
}

Json integerOrReal(const QString &digits, int base, bool negative)
{
    bool ok = false;
    const qulonglong magnitude = digits.toULongLong(&ok, base);
    if (ok) {
        if (!negative && magnitude <= qulonglong(std::numeric_limits<qint64>::max()))
            return Json(qint64(magnitude));
        if (negative && magnitude <= qulonglong(std::numeric_limits<qint64>::max()) + 1)
            return Json(qint64(0 - magnitude));
    }
    // Beyond 64 bits the value is kept as the nearest real.
    if (base == 10) {
        const double value = digits.toDouble();
        return Json(negative ? -value : value);
    }
    double value = 0;
    for (const QChar c : digits)
        value = value * base + QString(c).toInt(nullptr, base);
    return Json(negative ? -value : value);
}

class Converter
{
public:
    Json convert(const YAML::Node &node, int depth)
    {
        if (depth > maxDepth)
            throw YamlException(QStringLiteral("YAML document nested too deeply"));
        if (++m_nodes > maxNodes)
            throw YamlException(QStringLiteral("YAML document too large"));
        switch (node.Type()) {
        case YAML::NodeType::Undefined:
        case YAML::NodeType::Null:
            return nullptr;
        case YAML::NodeType::Scalar:
            return scalar(node);
        case YAML::NodeType::Sequence: {
            Json list = Json::array();
            for (const YAML::Node &item : node)
                list.push_back(convert(item, depth + 1));
            return list;
        }
        case YAML::NodeType::Map: {
            Json map = Json::object();
            for (const auto &entry : node) {
                const Json key = convert(entry.first, depth + 1);
                const std::string keyText =
                    key.is_string() ? key.get<std::string>() : json::ss(json::textForm(key));
                map[keyText] = convert(entry.second, depth + 1);
            }
            return map;
        }
        }
        return nullptr;
    }

private:
    static Json scalar(const YAML::Node &node)
    {
        const QString text = QString::fromStdString(node.Scalar());
        // "?" marks a plain scalar without a tag; quoted scalars carry "!".
        if (node.Tag() == "?")
            return plainScalar(text);
        return json::ss(text);
    }

    long m_nodes = 0;
};

} // namespace

Json plainScalar(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("~") || text == QLatin1String("null") ||
        text == QLatin1String("Null") || text == QLatin1String("NULL"))
        return nullptr;
    if (text == QLatin1String("true") || text == QLatin1String("True") ||
        text == QLatin1String("TRUE"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("False") ||
        text == QLatin1String("FALSE"))
        return false;
    // Every number starts with a digit, a sign or a dot; other texts skip the patterns.
    const QChar first = text.front();
    if (!first.isDigit() && first != QLatin1Char('+') && first != QLatin1Char('-') &&
        first != QLatin1Char('.'))
        return json::ss(text);
    if (matches(text, decimalInteger)) {
        const bool negative = text.startsWith(QLatin1Char('-'));
        const bool signed_ = negative || text.startsWith(QLatin1Char('+'));
        return integerOrReal(text.mid(signed_ ? 1 : 0), 10, negative);
    }
    if (matches(text, octalInteger))
        return integerOrReal(text.mid(2), 8, false);
    if (matches(text, hexInteger))
        return integerOrReal(text.mid(2), 16, false);
    if (matches(text, decimalReal)) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (ok)
            return value;
        // Out of range for a double: overflow reads as infinity, underflow as zero.
        const bool negative = text.startsWith(QLatin1Char('-'));
        const bool tiny = text.contains(QLatin1String("e-")) || text.contains(QLatin1String("E-"));
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -magnitude : magnitude;
    }
    if (matches(text, infinity))
        return text.startsWith(QLatin1Char('-')) ? -std::numeric_limits<double>::infinity()
                                                 : std::numeric_limits<double>::infinity();
    if (matches(text, notANumber))
        return std::numeric_limits<double>::quiet_NaN();
    return json::ss(text);
}

Json parse(const QString &text)
{
    // A UTF-16 unit is at least one byte of the file, so this never lets a larger file pass.
    if (text.size() > maxDocumentBytes) {
        throw YamlException(
            QStringLiteral("The YAML document is larger than %1 MiB and was not read")
                .arg(maxDocumentBytes >> 20));
    }
    try {
        const YAML::Node root = YAML::Load(text.toStdString());
        return Converter().convert(root, 0);
    } catch (const YAML::Exception &error) {
        throw YamlException(QString::fromStdString(error.what()));
    }
}

} // namespace kestrune::yaml
