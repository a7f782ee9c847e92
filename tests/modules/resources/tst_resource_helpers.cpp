/*
 * Table-driven Qt tests for the resource helper functions: labels, icons, status, summaries,
 * search and grouping, plus the device illustration code. Each slot ending in _data fills a table,
 * and Qt Test then runs the slot of the same name without that suffix once per row, fetching the
 * columns by name. Rows that need a model build it through the resource() helper from short JSON
 * texts, so a row shows just the fields that matter to it. Results are mostly flattened to strings
 * or booleans before they are compared, which keeps the tables readable.
 */
#include "core/common/json.h"
#include "modules/resources/resource_helpers.h"
#include "shared/themes/kestrune_color_scheme.h"
#include "shared/widgets/device_illustration_images.h"
#include "shared/widgets/device_type_illustration.h"
#include "test_main.h"

using namespace kestrune;

namespace {

/// A resource from its type, capabilities (comma-separated), state and metadata as JSON text.
ResourceModel resource(const QString &type, const QString &capabilities = {},
                       const char *state = "{}", const char *metadata = "{}",
                       ResourceHealthStatus health = ResourceHealthStatus::unknown)
{
    // The id and name are fixed placeholders; tests that depend on them, such as search and
    // grouping, overwrite them afterwards.
    ResourceModel r;
    r.id = QStringLiteral("res-1");
    r.name = QStringLiteral("Thing");
    r.type = type;
    // Skipping empty parts makes an empty text give an empty list instead of a list holding one
    // empty capability. Parts are not trimmed, so a blank after a comma would become part of the
    // capability.
    r.capabilities = capabilities.split(QLatin1Char(','), Qt::SkipEmptyParts);
    r.state = json::parse(QByteArray(state));
    r.metadata = json::parse(QByteArray(metadata));
    r.healthStatus = health;
    return r;
}

// Folds the outlined flag into the text, so two icons with the same name but a different flag
// compare as different. Names such as pause_circle_outline carry the word themselves and get no
// suffix unless the flag is set.
QString iconText(const KestruneIconRef &icon)
{
    return icon.name + (icon.outlined ? QStringLiteral(" (outlined)") : QString());
}

} // namespace

// Lets the type travel through QVariant, which the test table's columns use. The macro specialises
// a Qt template, so it has to stand outside any namespace and name the type in full.
Q_DECLARE_METATYPE(kestrune::ResourceModel)
Q_DECLARE_METATYPE(kestrune::ResourceHealthStatus)

class TestResourceHelpers : public QObject
{
    Q_OBJECT

private slots:
    // Values must be streamed in the order the columns were added and with the same types. String
    // literals are stored as QString, which is why the text columns are declared as QString.
    void actionLabelAndIcon_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        // This icon is also the one expected for unknown ids below, so for this row it is the
        // label that proves the id was recognised.
        QTest::newRow("start") << "container.start"
                               << "Start"
                               << "play_arrow (outlined)";
        QTest::newRow("stop") << "container.stop"
                              << "Stop"
                              << "stop_circle (outlined)";
        QTest::newRow("restart") << "container.restart"
                                 << "Restart"
                                 << "restart_alt";
        QTest::newRow("kill") << "container.kill"
                              << "Kill"
                              << "cancel (outlined)";
        QTest::newRow("pause") << "container.pause"
                               << "Pause"
                               << "pause_circle_outline";
        QTest::newRow("unpause") << "container.unpause"
                                 << "Unpause"
                                 << "play_circle_outline";
        QTest::newRow("status") << "container.status"
                                << "Refresh status"
                                << "refresh";
        QTest::newRow("light on") << "light.on"
                                  << "Turn on"
                                  << "power_settings_new";
        QTest::newRow("switch off") << "switch.off"
                                    << "Turn off"
                                    << "power_off (outlined)";
        QTest::newRow("toggle") << "light.toggle"
                                << "Toggle"
                                << "toggle_on (outlined)";
        QTest::newRow("stream") << "camera.stream"
                                << "Refresh stream"
                                << "videocam (outlined)";
        QTest::newRow("snapshot") << "camera.snapshot"
                                  << "Take snapshot"
                                  << "photo_camera (outlined)";
        QTest::newRow("sensor") << "sensor.read"
                                << "Read sensor"
                                << "sensors";
        QTest::newRow("device status") << "device.status"
                                       << "Get status"
                                       << "info_outline";
        // Ids are matched with case: this one is treated as unknown, so the id itself comes back
        // as the label together with the fallback icon.
        QTest::newRow("case matters") << "Switch.On"
                                      << "Switch.On"
                                      << "play_arrow (outlined)";
        QTest::newRow("unknown") << "vm.migrate"
                                 << "vm.migrate"
                                 << "play_arrow (outlined)";
    }
    void actionLabelAndIcon()
    {
        QFETCH(QString, id);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QCOMPARE(actionLabel(id), label);
        QCOMPARE(iconText(actionIcon(id)), icon);
    }

    void executableActionsAndParams_data()
    {
        QTest::addColumn<ResourceModel>("resource");
        QTest::addColumn<QStringList>("actions");
        // PTZ has no dot and counts as a plain word, while device.set is an action but is left out
        // as well. The two that remain come back sorted, not in the order given.
        QTest::newRow("words and dedicated controls dropped, sorted")
            << resource("switch", "switch.off,PTZ,device.set,switch.on")
            << QStringList{"switch.off", "switch.on"};
        QTest::newRow("stream stays on a sensor") << resource("sensor", "camera.stream,sensor.read")
                                                  << QStringList{"camera.stream", "sensor.read"};
        // On a camera both camera.stream and camera.ptz disappear from the list; the row above
        // shows camera.stream staying for another type.
        QTest::newRow("stream is the inline panel on a camera")
            << resource("camera", "camera.stream,camera.snapshot,camera.ptz")
            << QStringList{"camera.snapshot"};
        // Upper-case B (0x42) sorts before lower-case a (0x61). A locale-aware or case-insensitive
        // sort would put a.b first and fail here.
        QTest::newRow("code-unit order")
            << resource("x", "b.a,B.z,a.b") << QStringList{"B.z", "a.b", "b.a"};
        QTest::newRow("none") << resource("x", "monitoring") << QStringList{};
    }
    void executableActionsAndParams()
    {
        // From here on the fetched variable hides the helper function of the same name, so no
        // further model can be built with it in this body.
        QFETCH(ResourceModel, resource);
        QFETCH(QStringList, actions);
        QCOMPARE(executableActions(resource), actions);
        // These two checks do not depend on the row and simply repeat for each one. Comparing
        // compact JSON text also pins that an action without defaults yields an empty object, not
        // null.
        QCOMPARE(json::compact(defaultActionParams(QStringLiteral("camera.stream"))),
                 QStringLiteral(R"({"type":"rtsp"})"));
        QCOMPARE(json::compact(defaultActionParams(QStringLiteral("switch.on"))),
                 QStringLiteral("{}"));
    }

    void cameraPredicates_data()
    {
        QTest::addColumn<ResourceModel>("resource");
        QTest::addColumn<bool>("inlineStream");
        QTest::addColumn<bool>("ptz");
        QTest::addColumn<bool>("zoom");
        QTest::addColumn<bool>("monitoring");
        QTest::newRow("camera with stream")
            << resource("camera", "camera.stream") << true << false << false << false;
        // The type comparison respects case, so a capital letter is enough to lose the inline
        // stream.
        QTest::newRow("Camera is not camera")
            << resource("Camera", "camera.stream") << false << false << false << false;
        // PTZ support can come from three places: the exact upper-case word, the camera.ptz
        // action, or the metadata flag. The next row shows that the lower-case word alone is not
        // accepted.
        QTest::newRow("PTZ word") << resource("camera", "PTZ") << false << true << false << false;
        QTest::newRow("ptz lower-case word is no PTZ")
            << resource("camera", "ptz") << false << false << false << false;
        QTest::newRow("ptz action")
            << resource("camera", "camera.ptz") << false << true << false << false;
        QTest::newRow("metadata flags")
            << resource("camera", "", "{}", R"({"ptz_supported":true,"zoom_supported":true})")
            << false << true << true << false;
        // Only a JSON boolean true sets these flags; the text "true" and the number 1 both count
        // as unset.
        QTest::newRow("flags as text are not flags")
            << resource("camera", "", "{}", R"({"ptz_supported":"true","zoom_supported":1})")
            << false << false << false << false;
        // Unlike the PTZ word, this capability is matched without regard to case.
        QTest::newRow("monitoring any case")
            << resource("host", "MonItoring") << false << false << false << true;
    }
    void cameraPredicates()
    {
        QFETCH(ResourceModel, resource);
        QFETCH(bool, inlineStream);
        QFETCH(bool, ptz);
        QFETCH(bool, zoom);
        QFETCH(bool, monitoring);
        QCOMPARE(showsInlineCameraStream(resource), inlineStream);
        QCOMPARE(showsCameraPtz(resource), ptz);
        QCOMPARE(cameraZoomSupported(resource), zoom);
        QCOMPARE(hasMonitoringCapability(resource), monitoring);
    }

    // Covers how a raw reading becomes a label. Readings from 100 up to at least 10000 are taken
    // as hundredths, so 250 gives 2.5x, and others are used as they are. Whole results are shown
    // without a decimal.
    void cameraZoomLabel_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QByteArray>("metadata");
        QTest::addColumn<QString>("label"); // empty: none
        QTest::newRow("hundredths")
            << QByteArray(R"({"zoom_value":250})") << QByteArray("{}") << "2.5x";
        QTest::newRow("100") << QByteArray(R"({"zoom_ratio":100})") << QByteArray("{}") << "1x";
        // Below 100 the number is already a factor and is not divided; 100 in the row above is the
        // smallest value that is, giving 1x.
        QTest::newRow("75 stays") << QByteArray(R"({"zoom_value":75})") << QByteArray("{}")
                                  << "75x";
        QTest::newRow("3") << QByteArray(R"({"magnification":3})") << QByteArray("{}") << "3x";
        QTest::newRow("2.5") << QByteArray(R"({"zoom_value":2.5})") << QByteArray("{}") << "2.5x";
        QTest::newRow("10000") << QByteArray(R"({"zoom_value":10000})") << QByteArray("{}")
                               << "100x";
        // 10000 is still divided and gives 100x, but 20000 is past the hundredths range and is
        // printed unchanged.
        QTest::newRow("20000") << QByteArray(R"({"zoom_value":20000})") << QByteArray("{}")
                               << "20000x";
        QTest::newRow("padded text")
            << QByteArray(R"({"zoom_value":" 4 "})") << QByteArray("{}") << "4x";
        // 1.25 is exact in binary, so this is a true tie: the expected 1.3 pins rounding up, where
        // rounding half to even would give 1.2.
        QTest::newRow("one decimal")
            << QByteArray(R"({"zoom_value":1.25})") << QByteArray("{}") << "1.3x";
        // Zero and negative readings count as no reading, so there is no label at all rather than
        // 0x.
        QTest::newRow("zero") << QByteArray(R"({"zoom_value":0})") << QByteArray("{}") << "";
        QTest::newRow("negative") << QByteArray(R"({"zoom_value":-1})") << QByteArray("{}") << "";
        QTest::newRow("not a number")
            << QByteArray(R"({"zoom_value":"wide"})") << QByteArray("{}") << "";
        QTest::newRow("boolean") << QByteArray(R"({"zoom_value":true})") << QByteArray("{}") << "";
        // An unusable value does not end the search: "x" is no number and 0 is not positive, so
        // the lookup moves on to basic_zoom.
        QTest::newRow("first usable key wins")
            << QByteArray(R"({"zoom_value":"x","optical_zoom":0,"basic_zoom":2})")
            << QByteArray("{}") << "2x";
        // zoom_level_code in the metadata names the state key to try first. Here it points to
        // ptz_zoom, whose 400 becomes 4x, ahead of the 2 in zoom_value.
        QTest::newRow("code key first") << QByteArray(R"({"zoom_value":2,"ptz_zoom":400})")
                                        << QByteArray(R"({"zoom_level_code":"ptz_zoom"})") << "4x";
        QTest::newRow("code key of its own") << QByteArray(R"({"zoom_value":2,"lens":3})")
                                             << QByteArray(R"({"zoom_level_code":"lens"})") << "3x";
        // With a number as the code the normal key order applies again, and zoom_value wins
        // although ptz_zoom is present.
        QTest::newRow("code that is not text is ignored")
            << QByteArray(R"({"zoom_value":2,"ptz_zoom":400})")
            << QByteArray(R"({"zoom_level_code":5})") << "2x";
        QTest::newRow("nothing") << QByteArray("{}") << QByteArray("{}") << "";
    }
    void cameraZoomLabel()
    {
        QFETCH(QByteArray, state);
        QFETCH(QByteArray, metadata);
        QFETCH(QString, label);
        // The kestrune:: prefix is required: inside the class the plain name finds this slot,
        // which hides the free function.
        const auto got = kestrune::cameraZoomLabel(resource("camera", {}, state, metadata));
        QCOMPARE(got.value_or(QString()), label);
        // The comparison above cannot tell a missing label from an empty one, as both become an
        // empty string. This check demands a real nullopt for rows without a label.
        QCOMPARE(got.has_value(), !label.isEmpty());
    }

    // Separates two questions: stateError looks at the state JSON alone, while inError also takes
    // the health status into account. The unhealthy and degraded rows are the ones where the two
    // differ.
    void statusAndErrorState_data()
    {
        QTest::addColumn<ResourceModel>("resource");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("stateError");
        QTest::addColumn<bool>("inError");
        // Shortens the rows by fixing capabilities and metadata to empty, leaving type, state and
        // health to vary.
        const auto h = [](const char *type, const char *state, ResourceHealthStatus health) {
            return resource(QLatin1String(type), {}, state, "{}", health);
        };
        using H = ResourceHealthStatus;
        // A camera must report online as true. Without the key it is Offline even when its health
        // is healthy, whereas the sensor further down counts as Online in the same situation.
        QTest::newRow("camera without online") << h("camera", "{}", H::healthy) << "Offline"
                                               << "#ff102030" << true << true;
        QTest::newRow("camera online") << h("camera", R"({"online":true})", H::unknown) << "Online"
                                       << "#ff3ecf8e" << false << false;
        QTest::newRow("camera online as text")
            << h("camera", R"({"online":"true"})", H::unknown) << "Offline"
            << "#ff102030" << true << true;
        QTest::newRow("sensor without online") << h("sensor", "{}", H::unknown) << "Online"
                                               << "#ff3ecf8e" << false << false;
        QTest::newRow("sensor unhealthy") << h("sensor", "{}", H::unhealthy) << "Error"
                                          << "#ffe53935" << false << true;
        // When several conditions hold, Offline is reported before Degraded, though the resource
        // is in an error state either way.
        QTest::newRow("offline beats degraded")
            << h("sensor", R"({"online":false})", H::degraded) << "Offline"
            << "#ff102030" << true << true;
        QTest::newRow("degraded") << h("light", R"({"online":true})", H::degraded) << "Degraded"
                                  << "#fffb8c00" << false << true;
        // The container rows each trip one state condition while the health status stays healthy,
        // showing that the state alone is enough for Error. Capitalised Exited and UNHEALTHY show
        // that case is ignored.
        QTest::newRow("container Exited")
            << h("container", R"({"status":"Exited"})", H::healthy) << "Error"
            << "#ffe53935" << true << true;
        QTest::newRow("container dead")
            << h("container", R"({"status":"dead"})", H::healthy) << "Error"
            << "#ffe53935" << true << true;
        QTest::newRow("container missing")
            << h("container", R"({"status":"missing"})", H::healthy) << "Error"
            << "#ffe53935" << true << true;
        QTest::newRow("container health UNHEALTHY")
            << h("container", R"({"health":"UNHEALTHY"})", H::healthy) << "Error"
            << "#ffe53935" << true << true;
        QTest::newRow("container not running")
            << h("container", R"({"running":false})", H::healthy) << "Error"
            << "#ffe53935" << true << true;
        QTest::newRow("container running")
            << h("container", R"({"status":"running","running":true,"health":"healthy"})",
                 H::healthy)
            << "Online"
            << "#ff3ecf8e" << false << false;
        // The status text is judged for containers only; on a vm the same word changes nothing.
        QTest::newRow("exited on a non-container")
            << h("vm", R"({"status":"exited"})", H::unknown) << "Online"
            << "#ff3ecf8e" << false << false;
    }
    void statusAndErrorState()
    {
        QFETCH(ResourceModel, resource);
        QFETCH(QString, label);
        QFETCH(QString, color);
        QFETCH(bool, stateError);
        QFETCH(bool, inError);
        KestruneColorScheme scheme;
        // The two greys are set to different values on purpose of the check: #ff102030 in the
        // Offline rows proves that onSurfaceVariant is used and not outline. The other expected
        // colours are not set here.
        scheme.onSurfaceVariant = QColor::fromRgba(0xFF102030);
        scheme.outline = QColor::fromRgba(0xFF999999);
        const ResourceStatusDescriptor status = resourceStatusDescriptor(scheme, resource);
        QCOMPARE(status.label, label);
        // HexArgb yields lower-case text with alpha first, so the table must spell colours as
        // #aarrggbb in lower case.
        QCOMPARE(status.color.name(QColor::HexArgb), color);
        QCOMPARE(resourceStateIndicatesError(resource), stateError);
        QCOMPARE(resourceInErrorState(resource), inError);
    }

    void errorBackground()
    {
        const QColor c = resourceErrorBackgroundColor();
        // rgb() reports the colour as opaque whatever its alpha, so the base colour and the
        // transparency are checked separately. 0.18 * 255 = 45.9, which rounds to 46.
        QCOMPARE(c.rgb(), QColor::fromRgba(0xFFE53935).rgb());
        QCOMPARE(c.alpha(), 46); // 18 %
    }

    void stateSummary_data()
    {
        QTest::addColumn<ResourceModel>("resource");
        QTest::addColumn<QString>("summary");
        QTest::newRow("container detail")
            << resource("container", {}, R"({"detail":"Up 2 h","status":"running"})") << "Up 2 h";
        // An empty detail counts as missing, so the summary falls back to the status text. If that
        // is not text either, as in the next row, the result is "unknown".
        QTest::newRow("container empty detail")
            << resource("container", {}, R"({"detail":"","status":"exited"})") << "exited";
        QTest::newRow("container status not text")
            << resource("container", {}, R"({"status":3})") << "unknown";
        QTest::newRow("camera online") << resource("camera", {}, R"({"online":true})") << "online";
        QTest::newRow("camera no key") << resource("camera") << "offline";
        // One reading is enough for the temperature and humidity form; the missing one is shown as
        // a dash. With neither, the sensor falls back to its online state.
        QTest::newRow("sensor temperature only")
            << resource("sensor", {}, R"({"temperature":21.5})") << "21.5° / -%";
        QTest::newRow("sensor both")
            << resource("sensor", {}, R"({"temperature":20,"humidity":40.5})") << "20° / 40.5%";
        // The number keeps the form it had in the JSON: 40.0 stays 40.0%, while the integer 20
        // above prints as 20. Parsing must therefore preserve the difference between integers and
        // reals.
        QTest::newRow("sensor whole real")
            << resource("sensor", {}, R"({"humidity":40.0})") << "-° / 40.0%";
        QTest::newRow("sensor without readings")
            << resource("sensor", {}, R"({"online":true})") << "online";
        QTest::newRow("light on") << resource("light", "switch.toggle", R"({"on":true})") << "on";
        // Only a boolean true reads as on; the text "true" gives off.
        QTest::newRow("light off")
            << resource("light", "light.toggle", R"({"on":"true"})") << "off";
        // For a general device, online must be a boolean. Text is neither online nor offline, so
        // the summary is a dash.
        QTest::newRow("online text") << resource("device", {}, R"({"online":"yes"})") << "—";
        QTest::newRow("online false") << resource("device", {}, R"({"online":false})") << "offline";
    }
    void stateSummary()
    {
        QFETCH(ResourceModel, resource);
        QFETCH(QString, summary);
        QCOMPARE(kestrune::stateSummary(resource), summary);
    }

    void typeIconsAndIllustrations_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("file");
        QTest::newRow("camera") << "ip.camera"
                                << "videocam (outlined)"
                                << "device-camera.png";
        // The type contains both words, and light is preferred over switch for the icon and for
        // the picture. Case does not matter.
        QTest::newRow("light and switch") << "Light.Switch"
                                          << "lightbulb_outline"
                                          << "device-light.png";
        QTest::newRow("bulb") << "bulb"
                              << "lightbulb_outline"
                              << "device-light.png";
        QTest::newRow("LOCK") << "LOCK"
                              << "lock_outline"
                              << "device-lock.png";
        // The icon and the picture rank words differently: docker decides the icon, but lock
        // decides the picture. Merging the two lookups into one order would break this row.
        QTest::newRow("docker-lock") << "docker-lock"
                                     << "view_in_ar (outlined)"
                                     << "device-lock.png";
        QTest::newRow("vm") << "vm"
                            << "view_in_ar (outlined)"
                            << "device-container.png";
        QTest::newRow("switch") << "switch"
                                << "power_settings_new"
                                << "device-switch.png";
        QTest::newRow("sensor") << "sensor"
                                << "sensors"
                                << "device-sensor.png";
        QTest::newRow("container") << "container"
                                   << "view_in_ar (outlined)"
                                   << "device-container.png";
        QTest::newRow("application") << "network.application"
                                     << "apps (outlined)"
                                     << "device-application.png";
        QTest::newRow("service") << "network.service"
                                 << "miscellaneous_services (outlined)"
                                 << "device-service.png";
        QTest::newRow("other") << "thermostat"
                               << "devices_other (outlined)"
                               << "device-generic.png";
        QTest::newRow("empty") << ""
                               << "devices_other (outlined)"
                               << "device-generic.png";
    }
    void typeIconsAndIllustrations()
    {
        QFETCH(QString, type);
        QFETCH(QString, icon);
        QFETCH(QString, file);
        QCOMPARE(iconText(iconForResourceType(type)), icon);
        const QString asset = QStringLiteral("assets/images/devices/") + file;
        QCOMPARE(DeviceTypeIllustrations::assetForResourceType(type), asset);
        // The card background must agree with both separate lookups, using the same picture and,
        // as its fallback, the same icon.
        const DeviceCardBackground background = DeviceCardBackground::forResourceType(type);
        QCOMPARE(background.assetPath, asset);
        QCOMPARE(iconText(background.fallbackIcon), icon);
    }

    void lightSchemeBrightening()
    {
        // This format stores colours without multiplying them by alpha, so the nearly transparent
        // second pixel keeps the exact channel values set below.
        QImage image(2, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, qRgba(0, 100, 200, 255));
        image.setPixel(1, 0, qRgba(20, 40, 60, 40));
        const QImage out = DeviceTypeIllustrations::brightenedForLightScheme(image);
        QCOMPARE(out.pixel(0, 0), qRgba(48, 163, 255, 255)); // 100*1.15+48 = 163; 278 clamps
        // Each colour channel becomes value * 1.15 + 48: 20 gives 71, 40 gives 94 and 60 gives
        // 117.
        QCOMPARE(out.pixel(1, 0), qRgba(71, 94, 117, 40));   // alpha kept
    }

    // The part of a 720x480 picture a card samples: scaled to cover, right edge and vertical
    // centre kept.
    void pictureCoverCrop_data()
    {
        QTest::addColumn<QSizeF>("item");
        QTest::addColumn<QRectF>("source");
        // The scale is the larger of 360/720 = 0.5 and 200/480 = 0.417. At 0.5 the card shows 720
        // x 400 of the picture, and the 80 rows left over are split into 40 above and 40 below.
        QTest::newRow("wider card: top and bottom cut evenly")
            << QSizeF(360, 200) << QRectF(0, 40, 720, 400);
        // Here the height decides: 200/480 = 0.417, so the 100 wide card shows 100 / 0.417 = 240
        // columns. Keeping the right edge puts the start at 720 - 240 = 480.
        QTest::newRow("narrow card: the right part")
            << QSizeF(100, 200) << QRectF(480, 0, 240, 480);
        QTest::newRow("same shape: all of it") << QSizeF(360, 240) << QRectF(0, 0, 720, 480);
        // A card without width has no usable scale, so an empty rectangle is expected.
        QTest::newRow("no size: nothing") << QSizeF(0, 210) << QRectF();
    }
    void pictureCoverCrop()
    {
        QFETCH(QSizeF, item);
        QFETCH(QRectF, source);
        QCOMPARE(DeviceIllustration::coverSourceRect(QSizeF(720, 480), item), source);
    }

    void resourceMatchesSearch_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("matches");
        QTest::newRow("empty") << "" << true;
        // The query is trimmed first, so blanks alone behave like an empty query and match
        // everything.
        QTest::newRow("blanks") << "   " << true;
        QTest::newRow("name, other case") << " LIVING " << true;
        QTest::newRow("type") << "sens" << true;
        QTest::newRow("provider in metadata") << "tUyA" << true;
        QTest::newRow("id") << "ABC-9" << true;
        QTest::newRow("nothing") << "kitchen" << false;
    }
    void resourceMatchesSearch()
    {
        QFETCH(QString, query);
        QFETCH(bool, matches);
        ResourceModel r = resource("sensor", {}, "{}", R"({"provider":"Tuya Cloud"})");
        r.id = QStringLiteral("abc-9");
        r.name = QStringLiteral("Living room");
        QCOMPARE(kestrune::resourceMatchesSearch(r, query), matches);
        // Without metadata the same resource no longer matches the provider name, which proves
        // that the hit in the table came from metadata and not from another field.
        r.metadata = Json::object();
        QCOMPARE(kestrune::resourceMatchesSearch(r, QStringLiteral("tuya")), false);
    }

    void groupResourcesByListSection_data()
    {
        QTest::addColumn<QStringList>("input"); // "type:name"
        QTest::addColumn<QString>("grouped");
        QTest::newRow("empty") << QStringList{} << "";
        QTest::newRow("one service") << QStringList{"network.service:ssh"} << "Services[ssh]";
        // Sections come out in a fixed order even though the application is first in the input,
        // and names are sorted without regard to case. network.Service with a capital S is not
        // taken as a service, so gamma lands in Resources.
        QTest::newRow("order and sort")
            << QStringList{"network.application:web", "sensor:beta",
                           "network.service:dns",     "camera:Alpha",
                           "network.Service:gamma",   "light:alpha2"}
            << "Resources[Alpha,alpha2,beta,gamma] Services[dns] Applications[web]";
    }
    void groupResourcesByListSection()
    {
        QFETCH(QStringList, input);
        QFETCH(QString, grouped);
        QList<ResourceModel> resources;
        for (const QString &entry : input) {
            ResourceModel r = resource(entry.section(QLatin1Char(':'), 0, 0));
            // Takes everything after the first colon, so a name may itself contain colons.
            r.name = entry.section(QLatin1Char(':'), 1);
            resources.append(r);
        }
        QStringList parts;
        // Renders each group as Title[name,name] and joins them with blanks, so one string pins
        // the section order, the order inside each section and the absence of empty sections.
        for (const auto &[section, list] : kestrune::groupResourcesByListSection(resources)) {
            QStringList names;
            for (const ResourceModel &r : list)
                names << r.name;
            parts << resourceListSectionTitle(section) + QLatin1Char('[') +
                         names.join(QLatin1Char(',')) + QLatin1Char(']');
        }
        QCOMPARE(parts.join(QLatin1Char(' ')), grouped);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file. It
// must come after the class, since the generated code refers to the full definition.
KESTRUNE_TEST(TestResourceHelpers)
#include "tst_resource_helpers.moc"
