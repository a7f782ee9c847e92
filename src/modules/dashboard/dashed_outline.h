#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

/// The dashed rounded outline of a tile in edit mode. Dash lengths are in pixels (a QPen dash
/// pattern counts pen widths), so the dashes are walked along the outline here.
class DashedOutline : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)

public:
    explicit DashedOutline(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

Q_SIGNALS:
    void changed();

private:
    QColor m_color = Qt::gray;
    qreal m_radius = 12;
};

} // namespace kestrune
