#include "modules/dashboard/dashed_outline.h"

#include "modules/dashboard/dashboard_rules.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>

namespace kestrune {

DashedOutline::DashedOutline(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DashedOutline::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit changed();
    update();
}

void DashedOutline::setRadius(qreal radius)
{
    if (qFuzzyCompare(m_radius, radius))
        return;
    m_radius = radius;
    emit changed();
    update();
}

void DashedOutline::itemChange(ItemChange change, const ItemChangeData &value)
{
    // Every tile has an outline, hidden outside edit mode; a hidden painted item still keeps
    // its tile-sized pixmaps (two of them with the software renderer) unless it has no content.
    // The update marks the content dirty, which is when the scene graph drops a node whose item
    // has no content any more; an item without content may not ask for one.
    if (change == ItemVisibleHasChanged && value.boolValue) {
        setFlag(ItemHasContents);
        update();
    } else if (change == ItemVisibleHasChanged) {
        update();
        setFlag(ItemHasContents, false);
    }
    QQuickPaintedItem::itemChange(change, value);
}

void DashedOutline::paint(QPainter *painter)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    QPen pen(m_color, 1.5);
    pen.setCapStyle(Qt::FlatCap);
    painter->setPen(pen);
    for (const QPolygonF &contour : path.toSubpathPolygons()) {
        // Cumulative length at each corner of the flattened contour.
        QList<qreal> at{0};
        for (int i = 1; i < contour.size(); ++i)
            at << at.last() + QLineF(contour[i - 1], contour[i]).length();
        const auto pointAt = [&](qreal d, int &segment) {
            while (segment + 1 < at.size() - 1 && at[segment + 1] < d)
                ++segment;
            const qreal len = at[segment + 1] - at[segment];
            const qreal t = len > 0 ? (d - at[segment]) / len : 0;
            return contour[segment] + (contour[segment + 1] - contour[segment]) * t;
        };
        if (contour.size() < 2)
            continue;
        int segment = 0;
        for (const auto &[from, to] : dashIntervals(at.last())) {
            QPolygonF dash{pointAt(from, segment)};
            int inner = segment;
            while (inner + 1 < at.size() && at[inner + 1] < to)
                dash << contour[++inner];
            int end = segment;
            dash << pointAt(to, end);
            painter->drawPolyline(dash);
        }
    }
}

} // namespace kestrune
