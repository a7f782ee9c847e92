#pragma once

#include <QObject>
#include <QQuickImageProvider>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kestrune {

/// Serves the device illustrations as QML images, brightened for a light scheme. Ids are
/// "light/<asset path>" or "dark/<asset path>"; only pictures under the devices folder are
/// served.
class DeviceIllustrationProvider : public QQuickImageProvider
{
public:
    static constexpr const char *providerId = "kestrune-devices";

    DeviceIllustrationProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

/// The image source of an illustration for QML. Using it installs the provider in the engine.
class DeviceIllustrationImages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString areaAsset READ areaAsset CONSTANT)
    Q_PROPERTY(QString monitorAsset READ monitorAsset CONSTANT)

public:
    using QObject::QObject;
    static DeviceIllustrationImages *create(QQmlEngine *engine, QJSEngine *);

    /// "image://kestrune-devices/light/assets/images/devices/device-lock.png"
    Q_INVOKABLE QString source(const QString &assetPath, bool dark) const;
    Q_INVOKABLE QString assetForResourceType(const QString &type) const;
    QString areaAsset() const;
    QString monitorAsset() const;
};

} // namespace kestrune
