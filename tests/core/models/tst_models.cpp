/*
 * Checks how the model records are built from JSON and how their values are turned into display
 * text. Most tests feed a small JSON text to a fromJson reader and compare the resulting fields,
 * so they pin down which defects a reader tolerates with a default and which ones raise TypeError
 * or FormatException. The table-driven tests take their rows from the slot with the same name plus
 * _data. Scene steps are also written back to text, so reading and writing are checked against
 * each other. The last test covers copying and default-constructed records.
 */
#include "core/common/date_time.h"
#include "core/common/errors.h"
#include "core/common/json.h"
#include "core/models/alert_model.h"
#include "core/models/area_model.h"
#include "core/models/event_model.h"
#include "core/models/favorite_model.h"
#include "core/models/provider_model.h"
#include "core/models/resource_control_model.h"
#include "core/models/resource_metric_model.h"
#include "core/models/resource_model.h"
#include "core/models/scene_model.h"
#include "core/models/share_models.h"
#include "test_main.h"

#include <concepts>

using namespace kestrune;

// Later code compares records in tests; a member without == would silently delete it.
static_assert(std::equality_comparable<ResourceModel> && std::equality_comparable<ProviderModel> &&
              std::equality_comparable<EventModel> && std::equality_comparable<AlertModel> &&
              std::equality_comparable<AreaModel> && std::equality_comparable<FavoriteModel> &&
              std::equality_comparable<SceneModel> &&
              std::equality_comparable<ResourceMetricModel> &&
              std::equality_comparable<ResourceControlModel> &&
              std::equality_comparable<ShareGrantCollection> &&
              std::equality_comparable<RuntimeUserSummary> &&
              std::equality_comparable<ShareTargetOption>);

namespace {

// Goes through QString because json::parse is called with a QString throughout these tests.
// Decoding as UTF-8 keeps non-ASCII characters in a literal intact.
Json parsed(const char *text)
{
    return json::parse(QString::fromUtf8(text));
}

// Expected display text when there is no usable value. It stands alone: the rows that use it
// expect no unit after it, even where the JSON has one.
const QString kDash = QStringLiteral("\u2014");

} // namespace

// Qt Test runs each private slot as a test, apart from the _data slots, which fill the table for
// the slot they are named after. Column names and types there must match the QFETCH calls, or the
// test fails at run time.
class TestModels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void metricDisplayValue_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        // A "%" unit selects one decimal, so 42.46 becomes 42.5, and the unit follows after a
        // space.
        QTest::newRow("percent unit") << R"({"value": 42.46, "unit": "%"})"
                                      << "42.5 %";
        // The value type alone also selects one decimal, but it adds no sign: just the unit field
        // is ever appended.
        QTest::newRow("percent type, no unit") << R"({"value": 42.46, "value_type": "percent"})"
                                               << "42.5";
        // Without a percent unit or type, two decimals are used: 21.375 becomes 21.38.
        QTest::newRow("degrees") << R"({"value": 21.375, "unit": "°C"})"
                                 << "21.38 °C";
        // 0.125 is exact in binary, so this is a true tie. Rounding half to even would give 0.12;
        // the expected 0.13 fixes rounding upwards. The 21.375 row could not tell the two apart,
        // as both give 21.38.
        QTest::newRow("exact tie rounds up") << R"({"value": 0.125})"
                                             << "0.13";
        QTest::newRow("integer gets decimals") << R"({"value": 3, "unit": "W"})"
                                               << "3.00 W";
        // An empty unit must not leave a trailing space behind the number.
        QTest::newRow("empty unit") << R"({"value": 7.5, "unit": ""})"
                                    << "7.50";
        // Text counts as a value when it is a number once the surrounding spaces are ignored.
        QTest::newRow("numeric text") << R"({"value": " 12.5 ", "unit": "V"})"
                                      << "12.50 V";
        QTest::newRow("no value") << R"({"unit": "%"})" << kDash;
        QTest::newRow("letters") << R"({"value": "high"})" << kDash;
        // A boolean is not read as 0 or 1 here, unlike the control model, which shows it as On or
        // Off.
        QTest::newRow("boolean") << R"({"value": true})" << kDash;
        QTest::newRow("null value") << R"({"value": null, "unit": "W"})" << kDash;
    }
    void metricDisplayValue()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // The local QString named json does not hide the namespace: a name before :: is looked up
        // among namespaces and types, so json::parse still resolves.
        QCOMPARE(ResourceMetricModel::fromJson(json::parse(json)).displayValue(), expected);
    }

    void metricReader()
    {
        const auto full = ResourceMetricModel::fromJson(
            parsed(R"({"key": "cpu", "unit": "%", "value": 5, "value_type": "percent"})"));
        QCOMPARE(full.key, QStringLiteral("cpu"));
        // The JSON has no label, so the key takes its place.
        QCOMPARE(full.label, QStringLiteral("cpu"));
        QCOMPARE(full.unit, std::optional(QStringLiteral("%")));
        // The integer 5 is stored as a double, so a metric does not remember whether it was sent
        // as an integer or a real.
        QCOMPARE(full.value, std::optional(5.0));
        QCOMPARE(full.valueType, QStringLiteral("percent"));

        // An empty object is accepted: text fields become empty, optional ones stay unset, and the
        // value type defaults to "number".
        const auto bare = ResourceMetricModel::fromJson(Json::object());
        QCOMPARE(bare.key, QString());
        QCOMPARE(bare.label, QString());
        QVERIFY(!bare.unit.has_value());
        QVERIFY(!bare.value.has_value());
        QCOMPARE(bare.valueType, QStringLiteral("number"));

        // Null counts as absent, so it gives the same defaults instead of an error.
        const auto nulls =
            ResourceMetricModel::fromJson(parsed(R"({"key": null, "label": null, "unit": null})"));
        QCOMPARE(nulls.label, QString());
        QVERIFY(!nulls.unit.has_value());

        // A value of the wrong kind at a text key is an error, not a default. The value field is
        // more lenient: "high" in the display rows simply yields no number.
        QVERIFY_THROWS_EXCEPTION(TypeError, ResourceMetricModel::fromJson(parsed(R"({"key": 1})")));
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 ResourceMetricModel::fromJson(parsed(R"({"unit": ["%"]})")));
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 ResourceMetricModel::fromJson(parsed(R"({"value_type": false})")));
    }

    void controlDisplayValue_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        // A boolean becomes On or Off and drops the unit.
        QTest::newRow("true with unit") << R"({"value": true, "unit": "W"})"
                                        << "On";
        QTest::newRow("false") << R"({"value": false})"
                               << "Off";
        // Integers keep no decimals, whereas the 3.0 row below gives "3.00 W". The difference
        // depends on the parsed JSON number still knowing whether it was written as an integer or
        // a real.
        QTest::newRow("integer with unit") << R"({"value": 3, "unit": "W"})"
                                           << "3 W";
        QTest::newRow("negative integer") << R"({"value": -12})"
                                          << "-12";
        QTest::newRow("whole real with unit") << R"({"value": 3.0, "unit": "W"})"
                                              << "3.00 W";
        QTest::newRow("real tie rounds up") << R"({"value": 0.125})"
                                            << "0.13";
        QTest::newRow("real, empty unit") << R"({"value": 21.375, "unit": ""})"
                                          << "21.38";
        // Text is shown as it is; a unit is appended to numbers but not to words.
        QTest::newRow("text ignores unit") << R"({"value": "auto", "unit": "W"})"
                                           << "auto";
        // Lists and objects are written in a compact readable form, not as JSON: the text "a"
        // loses its quotes here, and so does the key r in the next row. The unit is ignored.
        QTest::newRow("list") << R"({"value": [1, "a"], "unit": "W"})"
                              << "[1, a]";
        QTest::newRow("object") << R"({"value": {"r": 255}})"
                                << "{r: 255}";
        QTest::newRow("absent") << R"({"unit": "W"})" << kDash;
        QTest::newRow("null") << R"({"value": null, "unit": "W"})" << kDash;
    }
    void controlDisplayValue()
    {
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(ResourceControlModel::fromJson(json::parse(json)).displayValue(), expected);
    }

    void controlReader()
    {
        // One record covering several cases at once: a label to be derived, limits sent as text,
        // and an option list mixing complete, partial and invalid entries.
        const auto control = ResourceControlModel::fromJson(parsed(R"({
            "key": "bright_value", "value": 3.0, "value_type": "integer", "writable": true,
            "unit": "%", "min": "10", "max": "lots", "step": 0.5, "command_key": "bright",
            "options": [{"value": 2}, 5, {"value": "low", "label": "Low"}, {}]
        })"));
        QCOMPARE(control.key, QStringLiteral("bright_value"));
        QCOMPARE(control.label, QStringLiteral("bright_value"));
        // The value is kept as sent: a real stays a real.
        QVERIFY(control.value.has_value() && control.value->is_number_float());
        // The declared type "integer" neither converts nor rejects the real 3.0 held in value.
        QCOMPARE(control.valueType, QStringLiteral("integer"));
        QVERIFY(control.writable);
        // A limit may arrive as numeric text, so "10" becomes 10.0. Text that is no number, such
        // as "lots" for max, leaves the limit unset and raises no error.
        QCOMPARE(control.min, std::optional(10.0));
        QVERIFY(!control.max.has_value());
        QCOMPARE(control.step, std::optional(0.5));
        QCOMPARE(control.commandKey, std::optional(QStringLiteral("bright")));

        // Four entries were sent and three remain: the bare number 5 is skipped because it is not
        // an object, and the others keep their order.
        QCOMPARE(control.options.size(), 3);
        // An option without a label takes its value written as text, here 2.
        QCOMPARE(control.options[0].label, QStringLiteral("2"));
        QVERIFY(*control.options[0].value == Json(2));
        QCOMPARE(control.options[1].label, QStringLiteral("Low"));
        // The empty object is kept as an option. With no value to write out, its label becomes the
        // word "null" while the value itself stays unset.
        QCOMPARE(control.options[2].label, QStringLiteral("null"));
        QVERIFY(!control.options[2].value.has_value());

        const auto bare = ResourceControlModel::fromJson(Json::object());
        QCOMPARE(bare.key, QString());
        QCOMPARE(bare.label, QString());
        // The default differs from that of metrics: "json" here, "number" there.
        QCOMPARE(bare.valueType, QStringLiteral("json"));
        QVERIFY(!bare.writable);
        QVERIFY(bare.options.isEmpty());
        QVERIFY(!bare.commandKey.has_value());

        // An options field that is not a list is treated as having no options, rather than as an
        // error.
        QVERIFY(
            ResourceControlModel::fromJson(parsed(R"({"options": {"a": 1}})")).options.isEmpty());
    }

    void controlWritableOnlyForLiteralTrue_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("writable");
        // A control becomes writable through the boolean true alone. Text and numbers that merely
        // look true are not converted, so a badly formed record ends up read-only.
        QTest::newRow("true") << R"({"writable": true})" << true;
        QTest::newRow("text true") << R"({"writable": "true"})" << false;
        QTest::newRow("number 1") << R"({"writable": 1})" << false;
        QTest::newRow("false") << R"({"writable": false})" << false;
        QTest::newRow("null") << R"({"writable": null})" << false;
    }
    void controlWritableOnlyForLiteralTrue()
    {
        QFETCH(QString, json);
        QFETCH(bool, writable);
        QCOMPARE(ResourceControlModel::fromJson(json::parse(json)).writable, writable);
    }

    void controlWrongKindAtTextKeyThrows_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("key") << R"({"key": 5})";
        QTest::newRow("label") << R"({"label": true})";
        QTest::newRow("unit") << R"({"unit": 1})";
        QTest::newRow("command_key") << R"({"command_key": {}})";
        // The check reaches into the list: one bad option label makes the whole control fail,
        // whereas an entry that is not an object is just skipped.
        QTest::newRow("option label") << R"({"options": [{"value": 1, "label": 1}]})";
    }
    void controlWrongKindAtTextKeyThrows()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(TypeError, ResourceControlModel::fromJson(json::parse(json)));
    }

    void stepsFromJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // the steps written back with stepsJson
        // Unreadable text, empty text and a top level that is not a list all give an empty step
        // list without an exception.
        QTest::newRow("not json") << "{not json"
                                  << "[]";
        QTest::newRow("empty text") << ""
                                    << "[]";
        QTest::newRow("empty object") << "{}"
                                      << "[]";
        // Entries that are not objects are left out one by one.
        QTest::newRow("numbers") << "[1, 2, 3]"
                                 << "[]";
        // A step needs both an action and a resource id. The incomplete first entry is dropped
        // without affecting the valid one after it, and the missing params are written as an empty
        // object.
        QTest::newRow("without action")
            << R"([{"resource_id": "r1"}, {"resource_id": "r2", "action": "switch.on"}])"
            << R"([{"resource_id":"r2","action":"switch.on","params":{}}])";
        QTest::newRow("empty action") << R"([{"resource_id": "r1", "action": ""}])"
                                      << "[]";
        QTest::newRow("null resource") << R"([{"resource_id": null, "action": "a"}])"
                                       << "[]";
        // A numeric resource id is turned into the text "7", unlike the text keys of the other
        // models, which throw. Params that are not an object are replaced by an empty one.
        QTest::newRow("numeric resource id")
            << R"([{"resource_id": 7, "action": "switch.off", "params": [1]}])"
            << R"([{"resource_id":"7","action":"switch.off","params":{}}])";
        // The output puts resource_id before action whatever the input order was, while params
        // keep the order they came in: z stays ahead of a. The stray 4 between the two steps
        // disappears.
        QTest::newRow("order and params kept")
            << R"([{"action": "b", "resource_id": "x", "params": {"z": 1, "a": 2.5}}, 4,
                   {"resource_id": "y", "action": "c"}])"
            << R"([{"resource_id":"x","action":"b","params":{"z":1,"a":2.5}},)"
               R"({"resource_id":"y","action":"c","params":{}}])";
    }
    void stepsFromJson()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        SceneModel scene;
        scene.steps = SceneModel::stepsFromJson(text);
        // Comparing the written text checks fields, defaults and key order in one go, but it also
        // means that a change in stepsJson can break these rows.
        QCOMPARE(scene.stepsJson(), expected);
    }

    void stepsRoundTrip()
    {
        SceneModel scene;
        scene.steps = {
            SceneStep{QStringLiteral("lamp"), QStringLiteral("switch.on"),
                      parsed(R"({"brightness": 80, "color": {"h": 1.0}})")},
            SceneStep{QStringLiteral("fan"), QStringLiteral("switch.off"), Json::object()}};
        const QString text = scene.stepsJson();
        // The exact text matters: 1.0 must stay a real and not shrink to 1, otherwise reading it
        // back would change the kind of number.
        QCOMPARE(text, QStringLiteral(R"([{"resource_id":"lamp","action":"switch.on",)"
                                      R"("params":{"brightness":80,"color":{"h":1.0}}},)"
                                      R"({"resource_id":"fan","action":"switch.off",)"
                                      R"("params":{}}])"));
        QCOMPARE(SceneModel::stepsFromJson(text), scene.steps);
    }

    void shareGrantReader()
    {
        // A complete valid record. It is const, and each case below alters its own copy, so no
        // case affects the next.
        const Json base = parsed(R"({
            "id": "s1", "owner_user_id": "u1", "grantee_user_id": "u2", "scope": "provider",
            "target_id": "p1", "permission": "write", "created_at": "2024-05-01T10:00:00Z"
        })");
        const ShareGrantModel grant = ShareGrantModel::fromJson(base);
        QCOMPARE(grant.id, QStringLiteral("s1"));
        QCOMPARE(grant.ownerUserId, QStringLiteral("u1"));
        QCOMPARE(grant.granteeUserId, QStringLiteral("u2"));
        QCOMPARE(grant.scope, ShareScope::provider);
        QCOMPARE(grant.targetId, QStringLiteral("p1"));
        QCOMPARE(grant.permission, SharePermission::write);

        // Words that are not known values do not fail; they fall back to a single resource and to
        // read, so an unrecognised permission does not grant write.
        Json unknown = base;
        unknown["scope"] = "group";
        unknown["permission"] = "owner";
        const ShareGrantModel fallback = ShareGrantModel::fromJson(unknown);
        QCOMPARE(fallback.scope, ShareScope::resource);
        QCOMPARE(fallback.permission, SharePermission::read);

        // All seven keys are required. For each one the test tries it missing, null and of the
        // wrong kind, and expects TypeError in all three cases. The key is passed as the failure
        // message, since the line alone would not tell which pass of the loop failed.
        for (const char *key : {"id", "owner_user_id", "grantee_user_id", "scope", "target_id",
                                "permission", "created_at"}) {
            Json missing = base;
            missing.erase(key);
            QVERIFY2(throwsType([&] { ShareGrantModel::fromJson(missing); }), key);
            Json null = base;
            null[key] = nullptr;
            QVERIFY2(throwsType([&] { ShareGrantModel::fromJson(null); }), key);
            Json number = base;
            number[key] = 1;
            QVERIFY2(throwsType([&] { ShareGrantModel::fromJson(number); }), key);
        }

        // Text that is no date raises FormatException instead of TypeError. An alert history entry
        // with such a date falls back to the current time.
        Json badDate = base;
        badDate["created_at"] = "yesterday";
        QVERIFY_THROWS_EXCEPTION(FormatException, ShareGrantModel::fromJson(badDate));
    }

    void runtimeUserReader()
    {
        const auto user = RuntimeUserSummary::fromJson(
            parsed(R"({"id": "u1", "username": "asha", "display_name": "Asha"})"));
        QCOMPARE(user.id, QStringLiteral("u1"));
        QCOMPARE(user.username, QStringLiteral("asha"));
        QCOMPARE(user.displayName, QStringLiteral("Asha"));
        // No field is optional here: a missing display_name is an error and is not filled in from
        // the username.
        QVERIFY_THROWS_EXCEPTION(
            TypeError, RuntimeUserSummary::fromJson(parsed(R"({"id": "u1", "username": "a"})")));
        QVERIFY_THROWS_EXCEPTION(TypeError,
                                 RuntimeUserSummary::fromJson(
                                     parsed(R"({"id": 1, "username": "a", "display_name": "A"})")));
    }

    void historyEntryReader()
    {
        const auto entry = AlertHistoryEntry::fromJson(parsed(R"({
            "id": "h1", "action": "suppressed", "actor_id": "u1",
            "payload": {"until": "2024-05-01T11:00:00Z"}, "created_at": "2024-05-01T10:00:00.5Z"
        })"));
        QCOMPARE(entry.id, QStringLiteral("h1"));
        QCOMPARE(entry.action, QStringLiteral("suppressed"));
        QCOMPARE(entry.actorId, std::optional(QStringLiteral("u1")));
        QCOMPARE(json::compact(entry.payload),
                 QStringLiteral(R"({"until":"2024-05-01T11:00:00Z"})"));
        // The fraction .5 in the JSON is half a second, hence 500 milliseconds.
        QCOMPARE(entry.createdAt, DateTime::utc(2024, 5, 1, 10, 0, 0, 500));

        // A time without a zone is read as local time, not UTC. The same record shows that the
        // remaining fields may be absent.
        const auto local =
            AlertHistoryEntry::fromJson(parsed(R"({"created_at": "2024-05-01T10:00:00"})"));
        QCOMPARE(local.createdAt, DateTime::local(2024, 5, 1, 10));
        QCOMPARE(local.id, QString());
        QCOMPARE(local.action, QString());
        QVERIFY(!local.actorId.has_value());
        QVERIFY(local.payload == Json::object());

        // A payload that is not an object is replaced by an empty one.
        QVERIFY(AlertHistoryEntry::fromJson(parsed(R"({"payload": [1]})")).payload ==
                Json::object());
    }

    void historyEntryWithoutUsableDateGetsUtcNow_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("absent") << R"({"id": "h1"})";
        QTest::newRow("null") << R"({"created_at": null})";
        QTest::newRow("unparsable") << R"({"created_at": "soon"})";
    }
    void historyEntryWithoutUsableDateGetsUtcNow()
    {
        QFETCH(QString, json);
        // An arbitrary moment far from the real time, so a reader that bypassed the replaced clock
        // could not match it by chance.
        const DateTime now = DateTime::utc(2031, 7, 4, 12, 30, 15, 250);
        // Has to be in place before fromJson runs, because the reader takes the fallback time
        // while it builds the entry. It also makes an exact comparison possible.
        ScopedClock clock(std::make_shared<FixedClock>(now));
        const auto entry = AlertHistoryEntry::fromJson(json::parse(json));
        QCOMPARE(entry.createdAt, now);
        QVERIFY(entry.createdAt.isUtc());
    }

    void historyEntryWrongKindThrows_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("number id") << R"({"id": 5})";
        QTest::newRow("list action") << R"({"action": ["raised"]})";
        QTest::newRow("bool actor") << R"({"actor_id": false})";
        // A number is the wrong kind and throws, whereas text that cannot be parsed, such as
        // "soon", gets the current time.
        QTest::newRow("number created_at") << R"({"created_at": 1714557600})";
    }
    void historyEntryWrongKindThrows()
    {
        QFETCH(QString, json);
        QVERIFY_THROWS_EXCEPTION(TypeError, AlertHistoryEntry::fromJson(json::parse(json)));
    }

    // Later code copies records and changes one field; the copy must not alias the original.
    void copiesAreIndependent()
    {
        AlertModel alert;
        alert.id = QStringLiteral("a1");
        alert.history = {AlertHistoryEntry{QStringLiteral("h1"), QStringLiteral("raised"),
                                           std::nullopt, Json::object(), DateTime::utc(2024)}};
        AlertModel changed = alert;
        changed.status = AlertStatus::acknowledged;
        // Changes something two levels down, inside an entry of the history, where a shared inner
        // object would show up in the original.
        changed.history[0].payload["by"] = "u1";
        QCOMPARE(alert.status, AlertStatus::open);
        QVERIFY(alert.history[0].payload == Json::object());
        QVERIFY(!(alert == changed));

        // A default-constructed resource already holds an empty object as metadata, not null, so
        // it compares equal to Json::object().
        const ResourceModel resource;
        QVERIFY(resource.metadata == Json::object());
        QCOMPARE(resource.healthStatus, ResourceHealthStatus::unknown);
    }

private:
    // True for TypeError alone: another exception and a normal return both give false. It is
    // declared under plain private, outside the slots, so Qt Test does not run it as a test.
    template<class F> static bool throwsType(F f)
    {
        try {
            f();
        } catch (const TypeError &) {
            return true;
        } catch (...) {
            return false;
        }
        return false;
    }
};

KESTRUNE_TEST(TestModels)
#include "tst_models.moc"
