/*
 * Looks for known words in a free-text resource type to choose a card's picture and its fallback
 * icon, and recolours a picture for light schemes. forResourceType runs two separate lookups on
 * the same string: fileForResourceType yields a file name that assetPath puts under the asset
 * directory, while iconForResourceType walks its own chain of tests. In both chains the first hit
 * wins, so moving a test changes the result for types that contain several of the words.
 */
#include "shared/widgets/device_type_illustration.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace kestrune {

namespace {

// The comparison is case-sensitive, so callers lower-case the text first and pass lower-case
// words.
bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QString fileForResourceType(const QString &type)
{
    const QString t = type.toLower().trimmed();
    if (t.contains(QLatin1String("camera")))
        return QStringLiteral("device-camera.png");
    // Words match anywhere in the text: "Flashlight" becomes "flashlight", which contains "light".
    if (containsAny(t, {"light", "bulb"}))
        return QStringLiteral("device-light.png");
    if (t.contains(QLatin1String("lock")))
        return QStringLiteral("device-lock.png");
    if (t.contains(QLatin1String("switch")))
        return QStringLiteral("device-switch.png");
    if (t.contains(QLatin1String("sensor")))
        return QStringLiteral("device-sensor.png");
    if (containsAny(t, {"container", "docker", "vm"}))
        return QStringLiteral("device-container.png");
    if (t.contains(QLatin1String("application")))
        return QStringLiteral("device-application.png");
    if (t.contains(QLatin1String("service")))
        return QStringLiteral("device-service.png");
    // An empty or unknown type ends here, so the result is a file name in every case.
    return QStringLiteral("device-generic.png");
}

QString assetPath(const QString &file)
{
    return QLatin1String(DeviceTypeIllustrations::assetDirectory) + QLatin1Char('/') + file;
}

} // namespace

DeviceCardBackground DeviceCardBackground::forResourceType(const QString &type)
{
    return {DeviceTypeIllustrations::assetForResourceType(type),
            DeviceTypeIllustrations::iconForResourceType(type)};
}

QString DeviceTypeIllustrations::assetForResourceType(const QString &type)
{
    return assetPath(fileForResourceType(type));
}

KestruneIconRef DeviceTypeIllustrations::iconForResourceType(const QString &type)
{
    // Unlike the picture table, the type is not trimmed here.
    const QString t = type.toLower();
    if (t.contains(QLatin1String("camera")))
        return {QStringLiteral("videocam"), true};
    // Tested ahead of light and lock, unlike in the picture chain: "docker-light" gets view_in_ar
    // here but device-light.png there.
    if (containsAny(t, {"container", "docker", "vm"}))
        return {QStringLiteral("view_in_ar"), true};
    if (containsAny(t, {"light", "bulb"}))
        return {QStringLiteral("lightbulb_outline"), false};
    if (t.contains(QLatin1String("lock")))
        return {QStringLiteral("lock_outline"), false};
    if (t.contains(QLatin1String("switch")))
        return {QStringLiteral("power_settings_new"), false};
    if (t.contains(QLatin1String("sensor")))
        return {QStringLiteral("sensors"), false};
    if (t.contains(QLatin1String("application")))
        return {QStringLiteral("apps"), true};
    if (t.contains(QLatin1String("service")))
        return {QStringLiteral("miscellaneous_services"), true};
    return {QStringLiteral("devices_other"), true};
}

QString DeviceTypeIllustrations::areaAsset()
{
    return assetPath(QStringLiteral("device-area.png"));
}

QString DeviceTypeIllustrations::monitorAsset()
{
    return assetPath(QStringLiteral("device-monitor.png"));
}

QImage DeviceTypeIllustrations::brightenedForLightScheme(const QImage &image)
{
    // Straight (not premultiplied) alpha, so the matrix applies to the colour alone.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // 0 becomes 48 and 100 becomes 163; 180 gives 207 + 48 = 255, so brighter inputs hit the
    // clamp. No lower clamp is needed because the inputs are not negative.
    const auto channel = [](int v) { return std::min(255, int(std::lround(v * 1.15 + 48))); };
    for (int y = 0; y < out.height(); ++y) {
        // The cast relies on the 32-bit format chosen above. scanLine detaches shared pixel data,
        // so the caller's image stays as it was. A null image has height 0 and skips the loop.
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(channel(qRed(p)), channel(qGreen(p)), channel(qBlue(p)), qAlpha(p));
        }
    }
    return out;
}

} // namespace kestrune
