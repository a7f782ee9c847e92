#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

/// The product mark's two variants for an `Image`, read by the console's own image provider.
/// A file URL would have Qt Quick look every image format up first, which opens each image
/// plugin (GIF, ICO, JPEG and their libraries) before the first frame; the mark is a PNG, and
/// the provider reads it as one. The engine's provider is added with this singleton.
class ProductMarkImage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl light READ light CONSTANT)
    Q_PROPERTY(QUrl dark READ dark CONSTANT)

public:
    static ProductMarkImage *create(QQmlEngine *engine, QJSEngine *);

    static QUrl light();
    static QUrl dark();

private:
    // Made by `create` alone: Qt prefers a public constructor, which would add no provider.
    ProductMarkImage() = default;
};

} // namespace kestrune
