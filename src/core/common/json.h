#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace kestrune {

/// JSON value that keeps member order and integers apart from reals.
using Json = nlohmann::ordered_json;

namespace json {

inline QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}
inline std::string ss(const QString &s)
{
    return s.toStdString();
}

/// The deepest nesting of arrays and objects a parsed document may have. Copying and
/// comparing a value recurse once per level, so a deeper document from outside (a reply, an
/// event, a stored column) could overflow the stack; no real document comes near it.
inline constexpr int maxNestingDepth = 256;
/// Whether the text's arrays and objects nest deeper than `limit` (brackets inside strings
/// do not count). Linear and without recursion, so it is safe on any input.
bool exceedsNesting(QByteArrayView text, int limit = maxNestingDepth);
/// The failure text for a document nested deeper than maxNestingDepth.
QString nestingTooDeepText();

/// Parses JSON text; malformed text, or text nested deeper than maxNestingDepth, throws
/// FormatException.
Json parse(const QByteArray &text);
Json parse(const QString &text);
/// Parses JSON text; malformed or too deeply nested text gives none.
std::optional<Json> tryParse(const QByteArray &text);

/// Compact form, no blanks ({"a":1,"b":[1,2]}).
QString compact(const Json &value);
QByteArray compactBytes(const Json &value);
/// Indented form, two blanks per level.
QString indented(const Json &value);

/// The text form of a value as the console prints it: integers as digits, a whole real as
/// "2.0", a list as "[1, 2]", a map as "{a: 1}", strings unquoted, null as "null".
QString textForm(const Json &value);
/// A real number written the way textForm writes it ("2.0", "0.1", "1e+21").
QString doubleText(double value);

/// Short name of a value's kind as type errors report it ("int", "String", "Map"...).
QString kindName(const Json &value);

/// Reads an optional text member: absent or null gives none, any other non-text throws
/// TypeError.
std::optional<QString> optionalString(const Json &object, std::string_view key);
/// Reads a required text member: absent, null or non-text throws TypeError.
QString requiredString(const Json &object, std::string_view key);
/// Reads an optional boolean member: absent or null gives none, non-boolean throws TypeError.
std::optional<bool> optionalBool(const Json &object, std::string_view key);
/// The member when it is an object, else an empty object.
Json objectOrEmpty(const Json &object, std::string_view key);
/// The member when present, else null.
Json member(const Json &object, std::string_view key);

/// A number as a real: a JSON number, or text that parses as a decimal (blanks allowed);
/// anything else gives none.
std::optional<double> numberRule(const Json &value);

/// Conversions at the QML edge only.
QVariant toVariant(const Json &value);
Json fromVariant(const QVariant &value);

} // namespace json
} // namespace kestrune
