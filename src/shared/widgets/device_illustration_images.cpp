#include "shared/widgets/device_illustration_images.h"

#include "shared/widgets/device_type_illustration.h"

#include <QHash>
#include <QPainter>

#include <algorithm>

namespace kestrune {

namespace {

// Where Kestrune.Shared keeps its resources.
constexpr const char *resourceRoot = ":/qt/qml/Kestrune/Shared/";

} // namespace

DeviceIllustration::DeviceIllustration(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{}

QImage DeviceIllustration::picture(const QString &assetPath, bool dark)
{
    // Only the illustrations themselves: no other resource, no way out of their folder.
    const QString folder =
        QLatin1String(DeviceTypeIllustrations::assetDirectory) + QLatin1Char('/');
    if (!assetPath.startsWith(folder) || assetPath.contains(QLatin1String("..")))
        return {};
    static QHash<QString, QImage> cache;
    const QString key = (dark ? QStringLiteral("dark:") : QStringLiteral("light:")) + assetPath;
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QImage image(QLatin1String(resourceRoot) + assetPath);
    if (!image.isNull() && !dark)
        image = DeviceTypeIllustrations::brightenedForLightScheme(image);
    cache.insert(key, image);
    return image;
}

void DeviceIllustration::setAssetPath(const QString &path)
{
    if (path == m_assetPath)
        return;
    m_assetPath = path;
    emit assetPathChanged();
    reload();
}

void DeviceIllustration::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    emit darkChanged();
    reload();
}

QString DeviceIllustration::areaAsset() const
{
    return DeviceTypeIllustrations::areaAsset();
}

QString DeviceIllustration::monitorAsset() const
{
    return DeviceTypeIllustrations::monitorAsset();
}

void DeviceIllustration::reload()
{
    const bool was = loaded();
    m_image = picture(m_assetPath, m_dark);
    if (was != loaded())
        emit loadedChanged();
    update();
}

void DeviceIllustration::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cover the item, keeping the picture's right edge and vertical centre.
    const qreal scale = std::max(width() / m_image.width(), height() / m_image.height());
    const QSizeF drawn(m_image.width() * scale, m_image.height() * scale);
    const QRectF target(width() - drawn.width(), (height() - drawn.height()) / 2, drawn.width(),
                        drawn.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace kestrune
