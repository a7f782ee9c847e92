/*
 * Checks the title and subtitle built for an event from its type, its JSON data and the resource
 * it may belong to. The rows hold plain strings; makeEvent and makeResource turn them into models
 * inside the test bodies, and an absent resource reaches the formatter as a null pointer. A
 * subtitle starts with a label made from the event type, followed by parts joined with a middle
 * dot. Which parts appear depends on the resource type and on the keys present in the data, so
 * many rows pin down which rule wins when several could apply.
 */
#include "core/models/event_model.h"
#include "core/models/resource_model.h"
#include "shared/formatters/event_summary_format.h"
#include "test_main.h"

#include <optional>

using namespace kestrune;

namespace {

// Marks a row without a resource. An empty string would not do, since makeResource would build a
// resource with an empty type from it.
const QString noResource = QStringLiteral("<none>");

// The data is given as JSON text, so rows can control key order and the difference between 1 and
// 1.0, both of which show up in subtitles.
EventModel makeEvent(const QString &type, const QString &data, const QString &resourceId = {})
{
    EventModel e;
    e.resourceId = resourceId;
    e.type = type;
    e.data = json::parse(data);
    return e;
}

// The caller must keep the returned optional alive while the formatter uses the pointer taken from
// it.
std::optional<ResourceModel> makeResource(const QString &type, const QString &name = {})
{
    if (type == noResource)
        return std::nullopt;
    ResourceModel r;
    r.type = type;
    r.name = name;
    return r;
}

} // namespace

class TestEventWording : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void title_data()
    {
        QTest::addColumn<QString>("resourceId");
        QTest::addColumn<QString>("resourceName");
        QTest::addColumn<bool>("withResource");
        QTest::addColumn<QString>("title");
        QTest::newRow("trimmed name") << "abcdefghijklmnop"
                                      << "  Kitchen lamp \t" << true << "Kitchen lamp";
        // A name of blanks counts as no name once trimmed, so the id is used. At 13 characters it
        // is over the limit of 12 and is cut to its first 8 plus an ellipsis.
        QTest::newRow("blank name") << "abcdefghijklm"
                                    << "   " << true << "abcdefgh…";
        QTest::newRow("no resource") << "abcdefghijklm"
                                     << "" << false << "abcdefgh…";
        QTest::newRow("12 characters stay whole") << "abcdefghijkl"
                                                  << "" << false << "abcdefghijkl";
        QTest::newRow("empty id") << ""
                                  << "" << false << "";
    }
    void title()
    {
        QFETCH(QString, resourceId);
        QFETCH(QString, resourceName);
        QFETCH(bool, withResource);
        QFETCH(QString, title);
        const auto r = makeResource(QStringLiteral("light"), resourceName);
        const EventModel e =
            makeEvent(QStringLiteral("state.changed"), QStringLiteral("{}"), resourceId);
        // "light" is not the noResource marker, so r holds a value in every row and can be
        // dereferenced. The withResource column alone decides whether the formatter sees it.
        QCOMPARE(EventSummaryFormat::title(e, withResource ? &*r : nullptr), title);
    }

    void subtitle_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("resourceType");
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("subtitle");

        // Type labels.
        QTest::newRow("empty state change") << "state.changed"
                                            << "container"
                                            << "{}"
                                            << "State changed";
        // Dots separate parts and each part gets one capital, so "battery_low" becomes "Battery
        // low". Labels made from data keys capitalize each word instead, as in "Color Temp".
        QTest::newRow("other type") << "device.battery_low" << noResource << "{}"
                                    << "Device Battery low";
        // Empty parts from leading, doubled or trailing dots are skipped and leave no extra
        // spaces.
        QTest::newRow("type with empty parts") << ".resource..health_changed." << noResource << "{}"
                                               << "Resource Health changed";
        QTest::newRow("empty type") << "" << noResource << "{}"
                                    << "";

        // State changes.
        QTest::newRow("container status") << "state.changed"
                                          << "container"
                                          << R"({"status": "exited", "running": false})"
                                          << "State changed · Status: exited · Not running";
        // The order is fixed as status, detail, running, whatever the order in the JSON. The
        // online flag is left out once the container rule applies.
        QTest::newRow("container all parts")
            << "state.changed"
            << "container"
            << R"({"running": true, "detail": "Up 2 hours", "status": "running", "online": false})"
            << "State changed · Status: running · Up 2 hours · Running";
        // An empty status counts as missing. With no detail or running key either, the container
        // is worded by the general on and online rules.
        QTest::newRow("container without its keys falls through")
            << "state.changed"
            << "container"
            << R"({"status": "", "on": false, "online": false})"
            << "State changed · Off · offline";
        QTest::newRow("camera offline") << "state.changed"
                                        << "camera"
                                        << R"({"online": false, "a": 1, "b": 2, "c": 3})"
                                        << "State changed · Offline";
        // "offline" is lower case as an addition to the on state, but capitalized when it stands
        // alone, as in the camera row.
        QTest::newRow("on and offline")
            << "state.changed" << noResource << R"({"on": true, "online": false})"
            << "State changed · On · offline";
        QTest::newRow("on alone") << "state.changed"
                                  << "light"
                                  << R"({"on": true})"
                                  << "State changed · On";
        QTest::newRow("off, online true") << "state.changed"
                                          << "light"
                                          << R"({"on": false, "online": true})"
                                          << "State changed · Off";
        // With at most one other key the single word is enough and battery is not listed. The next
        // row has two others, which switches to the full list of entries.
        QTest::newRow("online with one other key") << "state.changed"
                                                   << "sensor"
                                                   << R"({"online": true, "battery": 80})"
                                                   << "State changed · Online";
        // Entries keep the order of the JSON, and true reads as yes. -61.25 is an exact tie and
        // rounds away from zero to -61.3.
        QTest::newRow("online with two other keys")
            << "state.changed"
            << "sensor"
            << R"({"online": true, "battery": 80, "rssi": -61.25})"
            << "State changed · Online: yes · Battery: 80 · Rssi: -61.3";
        // A null reading does not count as a climate value, so the online rule takes over.
        QTest::newRow("null climate readings") << "state.changed"
                                               << "sensor"
                                               << R"({"temperature": null, "online": false})"
                                               << "State changed · Offline";
        // One reading is enough for the climate form; the missing temperature shows as a dash with
        // its degree sign.
        QTest::newRow("humidity only") << "state.changed"
                                       << "sensor"
                                       << R"({"humidity": 41.5})"
                                       << "State changed · Temperature —° · Humidity 41.5%";
        QTest::newRow("climate") << "state.changed"
                                 << "sensor"
                                 << R"({"temperature": 21.04, "humidity": 40.0})"
                                 << "State changed · Temperature 21.0° · Humidity 40%";
        // "on" is a string here, not a boolean, so the short On or Off wording does not apply and
        // entries are listed. The presence of "on" removes online and the raw code switch_led,
        // while mode and level remain.
        QTest::newRow("raw codes hidden when on is present")
            << "state.changed"
            << "light"
            << R"({"on": "yes", "online": true, "switch_led": true, "mode": "white", "level": 3})"
            << "State changed · On: yes · Mode: white · Level: 3";
        // The key only has to be present: a null value hides bright_value too and is itself shown
        // as a dash.
        QTest::newRow("null on still hides raw codes") << "state.changed"
                                                       << "light"
                                                       << R"({"on": null, "bright_value": 10})"
                                                       << "State changed · On: —";

        // Actions.
        QTest::newRow("action with params")
            << "action.executed"
            << "light"
            << R"({"action": "switch.toggle", "params": {"brightness": 80}})"
            << "Action executed · Toggled (Brightness: 80)";
        // The filter for raw codes does not reach params, so color_temp stays although "on" is
        // present. The nested object is written as text without quotes.
        QTest::newRow("params are never filtered")
            << "action.executed"
            << "light"
            << R"({"action": "light.on", "params": {"on": true, "color_temp": 2700, "hsv": {"h": 1, "s": 0.5}}})"
            << "Action executed · Turned on (On: yes · Color Temp: 2700 · Hsv: {h: 1, s: 0.5})";
        // Empty params add no parentheses, and the result follows as a part of its own.
        QTest::newRow("action with result")
            << "action.executed"
            << "light"
            << R"({"action": "switch.toggle", "params": {}, "result": {"ok": true}})"
            << "Action executed · Toggled · Ok: yes";
        // 1 is a number, not a boolean, so it is listed as an entry, and the presence of "on"
        // hides online.
        QTest::newRow("result follows the display-entry rules")
            << "action.executed"
            << "light"
            << R"({"action": "device.status", "result": {"on": 1, "online": true}})"
            << "Action executed · Refreshed status · On: 1";
        // An action without wording of its own is humanized like an event key, with the dot as a
        // space. The empty params array adds nothing.
        QTest::newRow("unlisted action") << "action.executed" << noResource
                                         << R"({"action": "climate.set_temperature", "params": []})"
                                         << "Action executed · Climate Set Temperature";
        // Without an action the data is treated as ordinary entries, so params appears under its
        // own name instead of in parentheses.
        QTest::newRow("missing action")
            << "action.executed" << noResource << R"({"params": {"a": 1}, "note": null})"
            << "Action executed · Params: {a: 1} · Note: —";
        // Inside an array the rules for entries do not apply: 1.0 keeps its decimal, and null and
        // false are not turned into a dash or a no.
        QTest::newRow("nested values in text form")
            << "camera.motion"
            << "camera"
            << R"({"zones": ["door", 2, 1.0, null, false]})"
            << "Camera Motion · Zones: [door, 2, 1.0, null, false]";
    }
    void subtitle()
    {
        QFETCH(QString, type);
        QFETCH(QString, resourceType);
        QFETCH(QString, data);
        QFETCH(QString, subtitle);
        const auto r = makeResource(resourceType);
        QCOMPARE(EventSummaryFormat::subtitle(makeEvent(type, data), r ? &*r : nullptr), subtitle);
    }
};

KESTRUNE_TEST(TestEventWording)
#include "tst_event_wording.moc"
