#pragma once

#include <QImage>
#include <QString>

namespace kestrune {

/// A Material icon by name; `outlined` asks for the outlined variant where the font has one.
struct KestruneIconRef
{
    QString name;
    bool outlined = false;

    bool operator==(const KestruneIconRef &) const = default;
};

/// The decorative picture behind resource, area and monitor cards. The icon stands in when the
/// image cannot be loaded.
struct DeviceCardBackground
{
    QString assetPath;
    KestruneIconRef fallbackIcon;

    bool operator==(const DeviceCardBackground &) const = default;

    static DeviceCardBackground forResourceType(const QString &type);
};

/// Which picture and icon a resource type gets. The two tables test their words in different
/// orders on purpose: "docker-lock" shows the container icon over the lock picture.
struct DeviceTypeIllustrations
{
    static constexpr const char *assetDirectory = "assets/images/devices";

    /// "assets/images/devices/" + the file chosen for the type.
    static QString assetForResourceType(const QString &type);
    /// The icon of a type (lower-cased, contains, first match wins).
    static KestruneIconRef iconForResourceType(const QString &type);
    /// The fixed pictures of the area and monitor cards.
    static QString areaAsset();
    static QString monitorAsset();
    /// The picture as a light scheme draws it: red, green and blue times 1.15 plus 48, clamped;
    /// alpha unchanged. Done on the CPU because Qt 6.4 has no colour-matrix effect.
    static QImage brightenedForLightScheme(const QImage &image);
};

} // namespace kestrune
