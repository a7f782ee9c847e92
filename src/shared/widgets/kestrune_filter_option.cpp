/*
 * Converts the forms in which QML supplies a filter option into KestruneFilterOption and decides
 * when two filter values are equal. JavaScript wrappers are removed before a form is recognised or
 * values are compared, so a wrapped value and its plain counterpart match. The option's operator==
 * relies on the same comparison.
 */
#include "kestrune_filter_option.h"

#include <QJSValue>
#include <QVariantMap>

namespace kestrune {

namespace {

QVariant unwrapped(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

} // namespace

KestruneFilterOption KestruneFilterOption::from(const QVariant &option)
{
    const QVariant plain = unwrapped(option);
    if (plain.metaType() == QMetaType::fromType<KestruneFilterOption>())
        return plain.value<KestruneFilterOption>();
    if (plain.metaType() == QMetaType::fromType<QVariantMap>()) {
        const QVariantMap map = plain.toMap();
        // Unwrapping the option does not guarantee a plain value inside the map, so the value is
        // unwrapped again.
        return {unwrapped(map.value(QStringLiteral("value"))),
                map.value(QStringLiteral("label")).toString()};
    }
    if (QObject *object = plain.value<QObject *>())
        return {unwrapped(object->property("value")), object->property("label").toString()};
    // An unrecognised entry becomes an empty option instead of being skipped, which keeps the
    // indexes of listFrom equal to those of its input.
    return {};
}

QList<KestruneFilterOption> KestruneFilterOption::listFrom(const QVariantList &options)
{
    QList<KestruneFilterOption> list;
    list.reserve(options.size());
    for (const QVariant &option : options)
        list.append(from(option));
    return list;
}

bool KestruneFilterOption::operator==(const KestruneFilterOption &other) const
{
    return label == other.label && filterValuesEqual(value, other.value);
}

bool filterValuesEqual(const QVariant &a, const QVariant &b)
{
    const QVariant x = unwrapped(a);
    const QVariant y = unwrapped(b);
    // Absent values: an invalid variant and a JavaScript null or undefined alike.
    auto absent = [](const QVariant &v) {
        return !v.isValid() || v.metaType() == QMetaType::fromType<std::nullptr_t>();
    };
    // Two absent values are equal, but an absent value differs from 0 or an empty string.
    if (absent(x) || absent(y))
        return absent(x) && absent(y);
    // Numbers compare by value whatever their C++ type; other values only within one type
    // (QVariant alone would find the text "2" equal to the number 2).
    auto numeric = [](const QVariant &v) {
        switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    };
    // The int 2 equals the double 2.0, while the text "2" and the boolean true equal no number.
    // Integers of one type skip the conversion to double, so large 64-bit values compare exactly.
    if (x.metaType() != y.metaType())
        return numeric(x) && numeric(y) && x.toDouble() == y.toDouble();
    return x == y;
}

} // namespace kestrune
