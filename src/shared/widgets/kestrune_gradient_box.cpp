#include "kestrune_gradient_box.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QtMath>

#include <algorithm>

namespace kestrune {

namespace {

// A linear gradient scales up smoothly without visible loss, so the box draws a texture of a
// quarter of its size each way: a window-sized texture was much of the first frame's cost.
constexpr qreal kTextureScale = 4.0;

QSize textureSizeFor(const QSizeF &box)
{
    return QSize(qMax(1, qCeil(box.width() / kTextureScale)),
                 qMax(1, qCeil(box.height() / kTextureScale)));
}

bool isOpaque(const KestruneLinearGradient &gradient)
{
    const auto opaque = [](const QGradientStop &stop) { return stop.second.alpha() == 255; };
    return !gradient.stops.isEmpty() &&
           std::all_of(gradient.stops.cbegin(), gradient.stops.cend(), opaque);
}

// The texture drawn for a box of that size: the scene graph scales it up.
QImage render(const KestruneLinearGradient &gradient, const QSizeF &boxSize)
{
    const QSize size = textureSizeFor(boxSize);
    QImage image(size,
                 isOpaque(gradient) ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The ends are fractions of the box, so the small texture holds the same gradient.
    const QRectF box(QPointF(0, 0), size);
    QPainter painter(&image);
    painter.fillRect(box, QBrush(gradient.toGradient(box)));
    return image;
}

} // namespace

KestruneGradientBox::KestruneGradientBox(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void KestruneGradientBox::setGradient(const KestruneLinearGradient &gradient)
{
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    m_textureStale = true;
    update();
    Q_EMIT gradientChanged();
}

void KestruneGradientBox::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (textureSizeFor(newGeometry.size()) != textureSizeFor(oldGeometry.size()))
        m_textureStale = true;
    update();
}

QSGNode *KestruneGradientBox::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(oldNode);
    if (node && m_textureStale) {
        // A new node with the new texture: not every Qt frees an owned texture on replacement.
        delete node;
        node = nullptr;
    }
    if (width() <= 0 || height() <= 0 || m_gradient.stops.isEmpty()) {
        delete node;
        m_textureStale = true;
        return nullptr;
    }
    if (!node) {
        // Only the scene graph's texture keeps the pixels: a painted item would also hold its
        // own full copy, and a second one while it repaints.
        node = window()->createImageNode();
        node->setFiltering(QSGTexture::Linear);
        node->setTexture(window()->createTextureFromImage(
            render(m_gradient, size()), isOpaque(m_gradient)
                                            ? QQuickWindow::CreateTextureOptions{}
                                            : QQuickWindow::TextureHasAlphaChannel));
        node->setOwnsTexture(true);
        m_textureStale = false;
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace kestrune
