#pragma once

#include "shared/themes/kestrune_colors.h"

#include <QQuickItem>

namespace kestrune {

/// A box filled with a KestruneLinearGradient, whose ends may lie anywhere (Rectangle's
/// gradient is only vertical or horizontal): the page background and the rail use it.
class KestruneGradientBox : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kestrune::KestruneLinearGradient gradient READ gradient WRITE setGradient NOTIFY
                   gradientChanged)

public:
    explicit KestruneGradientBox(QQuickItem *parent = nullptr);

    KestruneLinearGradient gradient() const { return m_gradient; }
    void setGradient(const KestruneLinearGradient &gradient);

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

Q_SIGNALS:
    void gradientChanged();

private:
    KestruneLinearGradient m_gradient;
    bool m_textureStale = true;
};

} // namespace kestrune
