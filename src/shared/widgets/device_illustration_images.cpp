#include "shared/widgets/device_illustration_images.h"

#include "shared/widgets/device_type_illustration.h"

#include <QQmlEngine>

namespace kestrune {

namespace {

// Where Kestrune.Shared keeps its resources.
constexpr const char *resourceRoot = ":/qt/qml/Kestrune/Shared/";

} // namespace

DeviceIllustrationProvider::DeviceIllustrationProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{}

QImage DeviceIllustrationProvider::requestImage(const QString &id, QSize *size,
                                                const QSize &requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QString scheme = id.left(slash);
    const QString path = slash < 0 ? QString() : id.mid(slash + 1);
    // Only the illustrations themselves: no other resource, no way out of their folder.
    const QString folder =
        QLatin1String(DeviceTypeIllustrations::assetDirectory) + QLatin1Char('/');
    if (!path.startsWith(folder) || path.contains(QLatin1String("..")))
        return {};
    QImage image(QLatin1String(resourceRoot) + path);
    if (image.isNull())
        return {};
    if (requestedSize.isValid() && !requestedSize.isEmpty())
        image =
            image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    if (scheme != QLatin1String("dark"))
        image = DeviceTypeIllustrations::brightenedForLightScheme(image);
    if (size)
        *size = image.size();
    return image;
}

DeviceIllustrationImages *DeviceIllustrationImages::create(QQmlEngine *engine, QJSEngine *)
{
    if (!engine->imageProvider(QLatin1String(DeviceIllustrationProvider::providerId)))
        engine->addImageProvider(QLatin1String(DeviceIllustrationProvider::providerId),
                                 new DeviceIllustrationProvider);
    return new DeviceIllustrationImages;
}

QString DeviceIllustrationImages::source(const QString &assetPath, bool dark) const
{
    return QStringLiteral("image://") + QLatin1String(DeviceIllustrationProvider::providerId) +
           (dark ? QStringLiteral("/dark/") : QStringLiteral("/light/")) + assetPath;
}

QString DeviceIllustrationImages::assetForResourceType(const QString &type) const
{
    return DeviceTypeIllustrations::assetForResourceType(type);
}

QString DeviceIllustrationImages::areaAsset() const
{
    return DeviceTypeIllustrations::areaAsset();
}

QString DeviceIllustrationImages::monitorAsset() const
{
    return DeviceTypeIllustrations::monitorAsset();
}

} // namespace kestrune
