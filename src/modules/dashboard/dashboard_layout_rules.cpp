/*
 * Offers the dashboard's layout calculations to QML, turning typed lists into variant lists and
 * leaving the arithmetic to free functions.
 */
#include "modules/dashboard/dashboard_layout_rules.h"

#include "modules/dashboard/dashboard_rules.h"

namespace kestrune {

QVariantList DashboardLayoutRules::flowRows(const QVariantList &spans, qreal maxWidth)
{
    QList<int> values;
    // A value that cannot be converted counts as 0.
    for (const QVariant &s : spans)
        values << s.toInt();
    QVariantList rows;
    for (const QList<FlowCell> &row : packFlowRows(values, flowMaxColumns(maxWidth))) {
        QVariantList cells;
        for (const FlowCell &cell : row)
            cells << QVariantMap{{QStringLiteral("item"), cell.item},
                                 {QStringLiteral("span"), cell.span}};
        // The wrap keeps each row one element; appending the bare list would merge its cells into
        // rows.
        rows << QVariant(cells);
    }
    return rows;
}

int DashboardLayoutRules::flowColumns(qreal maxWidth)
{
    return flowMaxColumns(maxWidth);
}

int DashboardLayoutRules::sheetColumns(qreal width)
{
    return addSheetColumns(width);
}

qreal DashboardLayoutRules::favoritesListHeight(qreal screenHeight)
{
    // The namespace is needed: unqualified, the method would call itself.
    return kestrune::favoritesListHeight(screenHeight);
}

} // namespace kestrune
