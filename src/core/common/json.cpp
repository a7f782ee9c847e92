/*
 * Parses and prints JSON, reads typed members from it and converts it to and from QVariant. Text
 * is checked for nesting depth before it reaches the parser, and parse() reports both kinds of
 * failure as FormatException. The member readers share one lookup that treats a value other than
 * an object as having no members; a present value of the wrong kind raises TypeError in the strict
 * readers.
 */
#include "core/common/json.h"

#include "core/common/errors.h"

#include <QVariantList>
#include <QVariantMap>

#include <charconv>
#include <cmath>

namespace kestrune::json {

// Scans the bytes once without recursion, so it is cheap to run before parsing. The limit matters
// because textForm() and toVariant() call themselves once per level. With limit 2, "[[1],[2]]"
// passes and "[[[" does not. Surplus closing brackets make the depth negative, but the parser
// rejects such text.
bool exceedsNesting(QByteArrayView text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside a string do not count, and a quote after a backslash does not end it.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

QString nestingTooDeepText()
{
    return QStringLiteral("JSON nested deeper than %1 levels").arg(maxNestingDepth);
}

Json parse(const QByteArray &text)
{
    if (exceedsNesting(text))
        throw FormatException(nestingTooDeepText());
    try {
        return Json::parse(text.constBegin(), text.constEnd());
    } catch (const nlohmann::json::exception &e) {
        // Not only syntax errors: a number too large for a double is reported as out of range.
        throw FormatException(QString::fromUtf8(e.what()));
    }
}

Json parse(const QString &text)
{
    return parse(text.toUtf8());
}

// Nesting that is too deep and text that cannot be parsed both give none. The text "null" is valid
// and gives a JSON null inside the optional.
std::optional<Json> tryParse(const QByteArray &text)
{
    if (exceedsNesting(text))
        return std::nullopt;
    // With exceptions turned off, the parser marks a failure by returning a discarded value.
    Json value = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

// Invalid UTF-8 inside a string is written as the replacement character; the library's default
// handler would throw instead.
QByteArray compactBytes(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString compact(const Json &value)
{
    return QString::fromUtf8(compactBytes(value));
}

QString indented(const Json &value)
{
    return qs(value.dump(2, ' ', false, Json::error_handler_t::replace));
}

QString doubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Handled apart because -0.0 < 0 is false, so the sign step at the end would lose the minus.
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits, then laid out like ECMAScript's Number::toString.
    char buf[64];
    auto res =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const auto ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.')
            digits.push_back(c);
    const int exponent = std::stoi(sci.substr(ePos + 1));
    const int k = int(digits.size());
    // n is the position of the decimal point counted from the first digit: 1234.5 prints as
    // "1.2345e+03", so the digits are "12345", k is 5 and n is 4.
    const int n = exponent + 1;

    std::string out;
    // A whole number gets its missing zeros and ".0", which sets it apart from an integer: 1500
    // has digits "15" and n 4, giving "1500.0".
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0') + ".0";
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // Small values get leading zeros: 0.00015 has digits "15" and n -3, giving "0.00015".
        out = "0." + std::string(-n, '0') + digits;
    } else {
        // Very large or small values keep an exponent without padding: 1e21 has n 22 and gives
        // "1e+21", 1.5e-7 has n -6 and gives "1.5e-7".
        out = digits.substr(0, 1);
        if (k > 1)
            out += "." + digits.substr(1);
        out += "e";
        out += (n - 1 >= 0) ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    if (value < 0)
        out.insert(out.begin(), '-');
    return QString::fromStdString(out);
}

// A readable form, not JSON: strings and keys stand without quotes, so {"a":[1,"x"]} becomes {a:
// [1, x]} and cannot in general be parsed back. Binary values give an empty text.
QString textForm(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QStringLiteral("null");
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    // Kept apart from the signed case so that values above the signed 64-bit range print
    // correctly.
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return doubleText(value.get<double>());
    case Json::value_t::string:
        return qs(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        QStringList parts;
        for (const auto &item : value)
            parts << textForm(item);
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case Json::value_t::object: {
        QStringList parts;
        for (const auto &[key, item] : value.items())
            parts << qs(key) + QStringLiteral(": ") + textForm(item);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case Json::value_t::binary:
        break;
    }
    return {};
}

QString kindName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QStringLiteral("Null");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::string:
        return QStringLiteral("String");
    case Json::value_t::array:
        return QStringLiteral("List<dynamic>");
    case Json::value_t::object:
        return QStringLiteral("Map<String, dynamic>");
    case Json::value_t::binary:
        break;
    }
    return QStringLiteral("Object");
}

namespace {

// The number 5 where text is needed gives "type 'int' is not a subtype of type 'String' in type
// cast".
[[noreturn]] void throwType(const Json &value, const char *expected)
{
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type '%2' in type cast")
                        .arg(kindName(value), QLatin1String(expected)));
}

// Returns a pointer into the given object, so it is valid only while that object lives unchanged.
// A member that is present but null is returned as such, and callers have to test for it.
const Json *find(const Json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

// A missing key and a null both give none; any other kind than a string throws and is not
// converted.
std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        throwType(*v, "String?");
    return qs(v->get_ref<const std::string &>());
}

QString requiredString(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    // A missing key is reported like a null, so the message names the kind 'Null' in both cases.
    if (!v || v->is_null())
        throwType(v ? *v : Json(), "String");
    if (!v->is_string())
        throwType(*v, "String");
    return qs(v->get_ref<const std::string &>());
}

std::optional<bool> optionalBool(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_boolean())
        throwType(*v, "bool?");
    return v->get<bool>();
}

// Lenient, unlike the readers above: a missing member or one of another kind gives an empty
// object, so callers can chain lookups.
Json objectOrEmpty(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    if (v && v->is_object())
        return *v;
    return Json::object();
}

// A missing member and a null one look the same to the caller.
Json member(const Json &object, std::string_view key)
{
    const Json *v = find(object, key);
    return v ? *v : Json();
}

// Takes numbers and numeric text with blanks around it, so " 42.5 " gives 42.5; empty text and
// booleans give none. Integers beyond 2^53 may lose their last digits as a double.
std::optional<double> numberRule(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double d = qs(value.get_ref<const std::string &>()).trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

// Null, discarded and binary values become an invalid QVariant, which fromVariant() turns into
// null.
QVariant toVariant(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::number_integer:
        return QVariant::fromValue<qlonglong>(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QVariant::fromValue<qulonglong>(value.get<quint64>());
    case Json::value_t::number_float:
        return value.get<double>();
    case Json::value_t::string:
        return qs(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        QVariantList list;
        for (const auto &item : value)
            list << toVariant(item);
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        for (const auto &[key, item] : value.items())
            map.insert(qs(key), toVariant(item));
        return map;
    }
    default:
        return {};
    }
}

Json fromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return nullptr;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return value.toULongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return ss(value.toString());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json arr = Json::array();
        for (const auto &item : value.toList())
            arr.push_back(fromVariant(item));
        return arr;
    }
    case QMetaType::QVariantMap: {
        Json obj = Json::object();
        const auto map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            obj[ss(it.key())] = fromVariant(it.value());
        return obj;
    }
    default:
        break;
    }
    // Covers list types the switch does not name but Qt can convert to a variant list.
    if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QString) {
        Json arr = Json::array();
        for (const auto &item : value.value<QVariantList>())
            arr.push_back(fromVariant(item));
        return arr;
    }
    // Last resort for other types: their string form, which is empty when Qt has none for them.
    return ss(value.toString());
}

} // namespace kestrune::json
