#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// One choice of a filter: the value it stands for (any value) and its chip text.
class KestruneFilterOption
{
    Q_GADGET
    QML_VALUE_TYPE(kestruneFilterOption)
    Q_PROPERTY(QVariant value MEMBER value)
    Q_PROPERTY(QString label MEMBER label)

public:
    QVariant value;
    QString label;

    /// Reads an option given as a KestruneFilterOption, a {value, label} map or JavaScript
    /// object, or an object with value and label properties.
    static KestruneFilterOption from(const QVariant &option);
    static QList<KestruneFilterOption> listFrom(const QVariantList &options);

    bool operator==(const KestruneFilterOption &other) const;
};

/// Value equality of filter values as QML hands them over (JavaScript values unwrapped).
bool filterValuesEqual(const QVariant &a, const QVariant &b);

} // namespace kestrune
