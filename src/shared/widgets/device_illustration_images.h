#pragma once

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kestrune {

class IllustrationTextures;

/// Draws a device illustration, brightened for a light scheme, cropped to cover the item and
/// aligned centre-right. Pictures are read once and kept per scheme; each becomes one texture
/// per window that every card showing it samples, so a card paints and uploads nothing of its
/// own. Only pictures under the devices folder are read.
class DeviceIllustration : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString assetPath READ assetPath WRITE setAssetPath NOTIFY assetPathChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    /// False when the picture cannot be loaded (the card shows its icon instead).
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(QString areaAsset READ areaAsset CONSTANT)
    Q_PROPERTY(QString monitorAsset READ monitorAsset CONSTANT)

public:
    explicit DeviceIllustration(QQuickItem *parent = nullptr);

    QString assetPath() const { return m_assetPath; }
    void setAssetPath(const QString &path);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    bool loaded() const { return !m_image.isNull(); }
    QString areaAsset() const;
    QString monitorAsset() const;

    /// The picture as drawn in that scheme; a null image when it cannot be read.
    static QImage picture(const QString &assetPath, bool dark);

    /// The part of a picture of `pictureSize` that covers `itemSize`: the picture scaled to cover
    /// it, keeping its right edge and vertical centre.
    static QRectF coverSourceRect(const QSizeF &pictureSize, const QSizeF &itemSize);

Q_SIGNALS:
    void assetPathChanged();
    void darkChanged();
    void loadedChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void reload();

    QString m_assetPath;
    bool m_dark = false;
    QImage m_image;
    QPointer<IllustrationTextures> m_textures;
};

} // namespace kestrune
