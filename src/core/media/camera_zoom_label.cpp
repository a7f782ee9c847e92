/*
 * Turns a camera's stored state into a zoom label by trying a list of state keys in order and
 * formatting the first usable value. A text zoom_level_code in the metadata names the key to try
 * first, ahead of the built-in names. A value that cannot be formatted does not end the search;
 * the next key is tried.
 */
#include "core/media/camera_zoom_label.h"

#include <cmath>

namespace kestrune {

namespace {

std::optional<QString> formatZoomLabel(const Json &value)
{
    double number = 0;
    if (value.is_number_integer() || value.is_number_float()) {
        number = value.get<double>();
    } else if (value.is_string()) {
        bool ok = false;
        number = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text such as "nan" or "inf" also parses as a double, so finiteness is tested after parsing.
    if (!std::isfinite(number) || number <= 0)
        return std::nullopt;
    // Many cameras report the level in hundredths (250 for 2.5x).
    if (number > 50 && number <= 10000 && number / 100 >= 1)
        number /= 100;
    // Whole numbers are shown without a decimal: 300 was scaled to 3 and gives "3x", 250 gives
    // "2.5x". 75 was not scaled, as it would fall below 1, and gives "75x".
    const double whole = std::round(number);
    const QString text = std::abs(number - whole) < 1e-9 ? QString::number(qint64(whole))
                                                         : QString::number(number, 'f', 1);
    return text + QLatin1Char('x');
}

} // namespace

std::optional<QString> cameraZoomLabel(const ResourceModel &resource)
{
    static const QStringList defaults{
        QStringLiteral("zoom_value"),   QStringLiteral("zoom_ratio"),
        QStringLiteral("optical_zoom"), QStringLiteral("ptz_zoom"),
        QStringLiteral("basic_zoom"),   QStringLiteral("zoom_multiple"),
        QStringLiteral("magnification")};
    QStringList keys = defaults;
    const Json code = resource.metadata.is_object() && resource.metadata.contains("zoom_level_code")
                          ? resource.metadata["zoom_level_code"]
                          : Json();
    if (code.is_string()) {
        const QString first = QString::fromStdString(code.get<std::string>());
        // Removing the key before it is prepended keeps it from being looked up twice.
        keys.removeAll(first);
        keys.prepend(first);
    }
    if (!resource.state.is_object())
        return std::nullopt;
    for (const QString &key : keys) {
        const auto found = resource.state.find(key.toStdString());
        if (found == resource.state.end())
            continue;
        if (auto label = formatZoomLabel(*found))
            return label;
    }
    return std::nullopt;
}

} // namespace kestrune
