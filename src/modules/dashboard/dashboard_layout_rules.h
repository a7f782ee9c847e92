#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The dashboard's sizing rules for its QML: grid columns and packing, sheet columns and
/// heights.
class DashboardLayoutRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// The cells of the health grid at `maxWidth` for the cards' spans: rows of {item, span}.
    Q_INVOKABLE static QVariantList flowRows(const QVariantList &spans, qreal maxWidth);
    Q_INVOKABLE static int flowColumns(qreal maxWidth);
    Q_INVOKABLE static int sheetColumns(qreal width);
    Q_INVOKABLE static qreal favoritesListHeight(qreal screenHeight);
};

} // namespace kestrune
