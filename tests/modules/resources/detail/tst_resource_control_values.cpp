/*
 * Checks the helper functions that turn a control's JSON description into an editor choice, slider
 * settings, display text and the JSON value to send. A description is parsed into a
 * ResourceControlModel, passed to the helpers, and their results compared with fixed expectations;
 * nothing here needs a window or a daemon. Where a slot has a partner ending in _data, Qt Test
 * calls that partner first and then runs the slot once per row. The slots share no state, so their
 * order does not matter.
 */
#include "modules/resources/detail/resource_control_values.h"

#include "test_main.h"

#include <QtTest>

using namespace kestrune;

namespace {

// Going through JSON text lets a row leave a key out, and much of what is tested here is how the
// helpers treat an absent key.
ResourceControlModel control(const char *json)
{
    return ResourceControlModel::fromJson(Json::parse(json));
}

} // namespace

/// What each control row shows and sends, as the daemon describes its controls.
class ResourceControlValuesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void editorOfEachType_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("fullWidth");
        QTest::newRow("boolean") << QByteArray(
                                        R"({"key":"a","value_type":"boolean","writable":true})")
                                 << "toggle" << false;
        // Value types match exactly: other spellings fall back to "Apply current".
        QTest::newRow("bool") << QByteArray(R"({"key":"a","value_type":"bool","writable":true})")
                              << "applyCurrent" << false;
        QTest::newRow("Boolean") << QByteArray(
                                        R"({"key":"a","value_type":"Boolean","writable":true})")
                                 << "applyCurrent" << false;
        QTest::newRow("enum") << QByteArray(R"({"key":"a","value_type":"enum","writable":true})")
                              << "dropDown" << false;
        // A slider needs both bounds, with the minimum below the maximum. It is also the one
        // editor in these rows that takes the full width.
        QTest::newRow("number with range")
            << QByteArray(R"({"key":"a","value_type":"number","writable":true,"min":0,"max":100})")
            << "slider" << true;
        // With 5 to 5 there is no distance to slide over, so the control falls back to a typed
        // number.
        QTest::newRow("number with min = max")
            << QByteArray(R"({"key":"a","value_type":"number","writable":true,"min":5,"max":5})")
            << "numberField" << false;
        QTest::newRow("number without max")
            << QByteArray(R"({"key":"a","value_type":"number","writable":true,"min":0})")
            << "numberField" << false;
        QTest::newRow("string") << QByteArray(
                                       R"({"key":"a","value_type":"string","writable":true})")
                                << "text" << false;
        // Without a value_type a writable control is treated like one whose type is not
        // recognised.
        QTest::newRow("json writable")
            << QByteArray(R"({"key":"a","writable":true})") << "applyCurrent" << false;
        // A missing "writable" counts as not writable, and that is decided before the range: 0 to
        // 9 would otherwise give a slider.
        QTest::newRow("read-only number")
            << QByteArray(R"({"key":"a","value_type":"number","min":0,"max":9})") << "readOnly"
            << false;
    }
    void editorOfEachType()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, editor);
        QFETCH(bool, fullWidth);
        const ResourceControlModel c = control(json.constData());
        QCOMPARE(controlEditorName(controlEditor(c)), editor);
        QCOMPARE(usesFullWidthEditor(c), fullWidth);
    }

    void sliderSteps_data()
    {
        // Each row must stream its cells in this column order and with these types. Qt Test checks
        // the type of a cell, so a released value has to be written 50.0, not 50.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("divisions");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("released");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("readout");
        // The object is left open on purpose: each row appends its step, if any, and the closing
        // brace. Used alone, this text does not parse.
        const char *base =
            R"({"key":"a","value_type":"number","writable":true,"min":0,"max":100,"unit":"%")";
        // 100 / 10 gives 10 divisions. The step is whole and so is 50.0, so the value goes out as
        // the integer 50.
        QTest::newRow("step 10") << QByteArray(base).append(R"(,"step":10})") << 10 << 0 << 50.0
                                 << "50"
                                 << "50%";
        // 100 / 0.5 gives 200 divisions. A fractional step keeps the value a real even when it
        // happens to be whole, hence "50.0".
        QTest::newRow("step 0.5") << QByteArray(base).append(R"(,"step":0.5})") << 200 << 1 << 50.0
                                  << "50.0"
                                  << "50.0%";
        // 100 / 0.1 would be 1000 divisions, which is cut to 200. The label still shows the one
        // decimal of the step.
        QTest::newRow("step 0.1 clamped")
            << QByteArray(base).append(R"(,"step":0.1})") << 200 << 1 << 2.5 << "2.5"
            << "2.5%";
        // The released value is not snapped to the step: 2.5 stays 2.5 instead of becoming 2 or 3.
        // The readout shows it in full although the labels have 0 decimals.
        QTest::newRow("step 1, not whole")
            << QByteArray(base).append(R"(,"step":1})") << 100 << 0 << 2.5 << "2.5"
            << "2.5%";
        // 0 divisions stands for a slider without stops. With no whole step to go by, even 42.0 is
        // sent as a real.
        QTest::newRow("no step: continuous")
            << QByteArray(base).append("}") << 0 << 0 << 42.0 << "42.0"
            << "42.0%";
        QTest::newRow("step 0: continuous")
            << QByteArray(base).append(R"(,"step":0})") << 0 << 1 << 7.0 << "7.0"
            << "7.0%";
        // 100 / 1000 is less than one division. It is raised to 1, because 0 would turn the slider
        // into a continuous one.
        QTest::newRow("huge step: one division")
            << QByteArray(base).append(R"(,"step":1000})") << 1 << 0 << 100.0 << "100"
            << "100%";
    }
    void sliderSteps()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, divisions);
        QFETCH(int, decimals);
        QFETCH(double, released);
        QFETCH(QString, sent);
        QFETCH(QString, readout);
        const ResourceControlModel c = control(json.constData());
        QCOMPARE(sliderDivisions(c), divisions);
        QCOMPARE(sliderLabelDecimals(c), decimals);
        const Json value = coerceNumber(c, released);
        // The JSON text tells an integer (50) from a real (50.0).
        QCOMPARE(json::textForm(value), sent);
        // The expected type is read off the expected text: a point in it means a real, no point an
        // integer.
        QCOMPARE(value.is_number_integer(), !sent.contains(QLatin1Char('.')));
        QCOMPARE(sliderReadout(c, released), readout);
    }

    void numberFieldInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("sent");
        QTest::newRow("trailing letters") << "12.5abc"
                                          << "12.5"
                                          << "12.5";
        // A lone minus survives the filter so that a negative number can be typed, but it is not
        // yet a number and yields no value.
        QTest::newRow("minus only") << "-"
                                    << "-"
                                    << "";
        QTest::newRow("negative") << "-3"
                                  << "-3"
                                  << "-3";
        QTest::newRow("second point") << "1.2.3"
                                      << "1.2"
                                      << "1.2";
        // The filter keeps the valid start of the text and does not search further on: "a12"
        // becomes empty, not "12".
        QTest::newRow("leading letter") << "a12"
                                        << ""
                                        << "";
        QTest::newRow("point first") << ".5"
                                     << ".5"
                                     << "0.5";
        QTest::newRow("whole with step 1") << "7"
                                           << "7"
                                           << "7";
        // U+0662 is a digit in Unicode but not in ASCII, and the text is cut there.
        QTest::newRow("other digits") << "4\u0662"
                                      << "4"
                                      << "4";
    }
    void numberFieldInput()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, sent);
        QCOMPARE(filterNumberInput(typed), kept);
        // The step of 1 does not round typed input: 12.5 is still sent as 12.5, while a typed 7 is
        // sent as an integer.
        const ResourceControlModel c =
            control(R"({"key":"a","value_type":"number","writable":true,"min":-10,"step":1})");
        const std::optional<Json> value = numberFieldValue(c, filterNumberInput(typed));
        QCOMPARE(value ? json::textForm(*value) : QString(), sent);
        // Blanks around the text are ignored when applying.
        QCOMPARE(numberFieldValue(c, QStringLiteral(" 12 ")).has_value(), true);
    }

    void enumKeepsTheOptionType()
    {
        // The options mix a text, a number and a boolean. Each is looked up by its text form, and
        // the option's own JSON value is what comes back.
        const ResourceControlModel c = control(R"({"key":"mode","value_type":"enum","writable":true,
            "value":"unknown","options":[{"value":"auto","label":"Auto"},{"value":3,"label":"Three"},
            {"value":true,"label":"Yes"}]})");
        // A value that no option has shows the first option.
        QCOMPARE(selectedEnumValue(c), std::optional<QString>(QStringLiteral("auto")));
        const Json three = enumValueForKey(c, QStringLiteral("3"));
        QVERIFY(three.is_number_integer());
        QCOMPARE(three.get<int>(), 3);
        QVERIFY(enumValueForKey(c, QStringLiteral("true")).is_boolean());
        // An unknown key sends the first option's value.
        QCOMPARE(enumValueForKey(c, QStringLiteral("nope")), Json("auto"));

        const ResourceControlModel matching = control(
            R"({"key":"m","value_type":"enum","value":3,"options":[{"value":"a"},{"value":3}]})");
        QCOMPARE(selectedEnumValue(matching), std::optional<QString>(QStringLiteral("3")));
        // Without options there is no first one to fall back to, so nothing is selected.
        QCOMPARE(selectedEnumValue(control(R"({"key":"m","value_type":"enum"})")), std::nullopt);
    }

    void readOnlyText_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        // The members keep the order they arrived in; sorted keys would put "levels" before
        // "mode".
        QTest::newRow("json object indented")
            << QByteArray(R"({"key":"a","value":{"mode":"eco","levels":[1,2]}})")
            << "{\n  \"mode\": \"eco\",\n  \"levels\": [\n    1,\n    2\n  ]\n}";
        // A real is rounded to two decimals and the unit follows after a space, unlike the slider
        // readout, which joins them as in "50%".
        QTest::newRow("number with unit")
            << QByteArray(R"({"key":"a","value_type":"number","value":3.14159,"unit":"°C"})")
            << QStringLiteral("3.14 °C");
        QTest::newRow("integer") << QByteArray(R"({"key":"a","value_type":"number","value":38})")
                                 << "38";
        QTest::newRow("boolean") << QByteArray(R"({"key":"a","value_type":"boolean","value":true})")
                                 << "On";
        QTest::newRow("no value") << QByteArray(R"({"key":"a","value_type":"string"})")
                                  << QStringLiteral("\u2014");
    }
    void readOnlyText()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(formatReadonlyValue(control(json.constData())), text);
    }

    void startValues()
    {
        // Field editors start from the value's text form; the empty text without a value.
        QCOMPARE(textValue(control(R"({"key":"a","value":"hello "})")), QStringLiteral("hello "));
        QCOMPARE(textValue(control(R"({"key":"a","value":2.0})")), QStringLiteral("2.0"));
        QCOMPARE(textValue(control(R"({"key":"a"})")), QString());
        // Sliders start from a number, a numeric text, else the minimum or 0.
        QCOMPARE(numericValue(control(R"({"key":"a","value":21})")), std::optional<double>(21));
        QCOMPARE(numericValue(control(R"({"key":"a","value":"21.5"})")),
                 std::optional<double>(21.5));
        // A text that is not a number gives no value at all, not the 0 that a control without
        // value and minimum starts from.
        QCOMPARE(numericValue(control(R"({"key":"a","value":"warm"})")), std::nullopt);
        // A boolean is not read as 0 or 1; it counts as no number, so the minimum is used.
        QCOMPARE(numericValue(control(R"({"key":"a","value":true,"min":5})")),
                 std::optional<double>(5));
        QCOMPARE(numericValue(control(R"({"key":"a"})")), std::optional<double>(0));
    }

    // The first comparisons cover the whole object, so a member besides "code" and "value" would
    // fail them.
    void deviceSetCode()
    {
        // The command key wins; without one the key is the code. The value keeps its type.
        QCOMPARE(
            deviceSetParams(control(R"({"key":"power","command_key":"switch_1"})"), Json(true)),
            Json::parse(R"({"code":"switch_1","value":true})"));
        QCOMPARE(deviceSetParams(control(R"({"key":"brightness"})"), Json(40)),
                 Json::parse(R"({"code":"brightness","value":40})"));
        // A text is sent untrimmed.
        QCOMPARE(deviceSetParams(control(R"({"key":"name"})"), Json(" Desk "))["value"],
                 Json(" Desk "));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in a .cpp: it
// brings in the generated meta-object code, without which the test does not link.
KESTRUNE_TEST(ResourceControlValuesTest)
#include "tst_resource_control_values.moc"
