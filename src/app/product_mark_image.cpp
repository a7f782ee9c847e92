#include "app/product_mark_image.h"

#include <QFile>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <algorithm>

namespace kestrune {

namespace {

const QString providerId = QStringLiteral("kestrune-mark");

class ProductMarkProvider : public QQuickImageProvider
{
public:
    ProductMarkProvider()
        : QQuickImageProvider(QQuickImageProvider::Image)
    {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // The id becomes part of a resource path, so only the two known names pass; another id
        // gets a null image.
        if (id != QLatin1String("light") && id != QLatin1String("dark"))
            return {};
        QFile file(QStringLiteral(":/qt/qml/Kestrune/App/assets/images/kestrune_mark_%1.png")
                       .arg(id));
        // Named as a PNG: its format is not guessed from its content.
        QImageReader reader(&file, QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        const QSize original = reader.size();
        if (size)
            *size = original;
        // Scaled as Qt Quick scales a file for a source size with a kept aspect ratio.
        if (original.isValid() && (requestedSize.width() > 0 || requestedSize.height() > 0)) {
            const qreal byWidth = requestedSize.width() > 0
                                      ? qreal(requestedSize.width()) / original.width()
                                      : 0.0;
            const qreal byHeight = requestedSize.height() > 0
                                       ? qreal(requestedSize.height()) / original.height()
                                       : 0.0;
            // The larger ratio wins, so the result covers the requested box: a 200x100 original
            // asked for at 50x50 gives 0.25 and 0.5 and is read at 100x50. A side of zero leaves
            // the choice to the other one.
            const qreal ratio = std::max(byWidth, byHeight);
            reader.setScaledSize(QSize(qRound(original.width() * ratio),
                                       qRound(original.height() * ratio)));
        }
        return reader.read();
    }
};

} // namespace

ProductMarkImage *ProductMarkImage::create(QQmlEngine *engine, QJSEngine *)
{
    // The engine takes ownership of the provider. The check keeps a second call for the same
    // engine from registering the id again.
    if (engine && !engine->imageProvider(providerId))
        engine->addImageProvider(providerId, new ProductMarkProvider);
    return new ProductMarkImage;
}

QUrl ProductMarkImage::light()
{
    return QUrl(QStringLiteral("image://%1/light").arg(providerId));
}

QUrl ProductMarkImage::dark()
{
    return QUrl(QStringLiteral("image://%1/dark").arg(providerId));
}

} // namespace kestrune
