/*
 * Fixes the behaviour of the json helpers: display text, compact and indented output, typed member
 * access, the rule for reading numbers and the way through variants. Most tests parse a small
 * literal and compare what a helper makes of it. Two themes recur: integers and reals must stay
 * distinct through each conversion, and bad input has to surface as FormatException for syntax or
 * TypeError for a member of the wrong kind.
 */
#include "core/common/errors.h"
#include "core/common/json.h"
#include "test_main.h"

using namespace kestrune;

class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textForm_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");
        QTest::newRow("int") << "42"
                             << "42";
        QTest::newRow("negative int") << "-7"
                                      << "-7";
        // A real without a fraction keeps its ".0", which tells it apart from the integer 2.
        QTest::newRow("whole real") << "2.0"
                                    << "2.0";
        QTest::newRow("real") << "0.1"
                              << "0.1";
        // From 1e21 upwards the exponent form is used, with an explicit plus sign. The next row,
        // about 1.2e20, is still written out in full.
        QTest::newRow("large real") << "1e21"
                                    << "1e+21";
        QTest::newRow("below exponent limit") << "123456789012345680000.0"
                                              << "123456789012345680000.0";
        // The lower limit: 0.000001 is written out, while the smaller 1.5e-7 in the next row takes
        // an exponent.
        QTest::newRow("small real") << "0.000001"
                                    << "0.000001";
        QTest::newRow("tiny real") << "1.5e-7"
                                   << "1.5e-7";
        QTest::newRow("string") << R"("auto")"
                                << "auto";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("bool") << "true"
                              << "true";
        // Strings lose their quotes inside lists and maps too, so this form is for display and
        // cannot be parsed back.
        QTest::newRow("list") << R"([1, 2.5, "x", null])"
                              << "[1, 2.5, x, null]";
        QTest::newRow("map") << R"({"a": 1, "b": [true], "c": {"d": "e"}})"
                             << "{a: 1, b: [true], c: {d: e}}";
        QTest::newRow("empty list") << "[]"
                                    << "[]";
        QTest::newRow("empty map") << "{}"
                                   << "{}";
    }
    void textForm()
    {
        // The variable has the same name as the namespace. That works because a name before :: is
        // looked up only among namespaces, types and templates.
        QFETCH(QString, json);
        QFETCH(QString, expected);
        QCOMPARE(json::textForm(json::parse(json)), expected);
    }

    void compactKeepsOrderAndNumberKinds()
    {
        // "b" stands before "a" on purpose: a map sorted by key would swap them. Likewise 3.0 must
        // not shrink to 3.
        const Json value = json::parse(QStringLiteral(R"({"b": 3.0, "a": 1, "c": [1.5, 2]})"));
        QCOMPARE(json::compact(value), QStringLiteral(R"({"b":3.0,"a":1,"c":[1.5,2]})"));
        QCOMPARE(json::indented(json::parse(QStringLiteral(R"({"a":[1]})"))),
                 QStringLiteral("{\n  \"a\": [\n    1\n  ]\n}"));
        QVERIFY(value["a"].is_number_integer());
        QVERIFY(value["b"].is_number_float());
    }

    void malformedJsonIsFormatError_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("cut short") << QByteArray("{\"a\":");
        QTest::newRow("not json") << QByteArray("not json");
        // A number too large for a double once escaped as the parser's own exception and ended
        // the console (found by fuzzing).
        QTest::newRow("overflowing number") << QByteArray("{\"on\":1e400}");
        QTest::newRow("overflowing negative") << QByteArray("[-1e99999]");
    }

    void malformedJsonIsFormatError()
    {
        QFETCH(QByteArray, text);
        // Both overloads are tried, bytes and QString, as each must report the same kind of error.
        // tryParse answers the same texts with an empty result.
        QVERIFY_THROWS_EXCEPTION(FormatException, json::parse(text));
        QVERIFY_THROWS_EXCEPTION(FormatException, json::parse(QString::fromUtf8(text)));
        QVERIFY(!json::tryParse(text).has_value());
    }

    void typedReaders()
    {
        const Json obj = json::parse(QStringLiteral(R"({"s": "x", "n": 1, "z": null})"));
        QCOMPARE(json::optionalString(obj, "s"), std::optional<QString>(QStringLiteral("x")));
        QVERIFY(!json::optionalString(obj, "z").has_value());
        QVERIFY(!json::optionalString(obj, "missing").has_value());
        // Optional covers only null and missing members. A value of the wrong kind still throws,
        // so a mistyped field is not mistaken for an absent one.
        QVERIFY_THROWS_EXCEPTION(TypeError, json::optionalString(obj, "n"));
        // For a required member null is as bad as missing; both throw.
        QVERIFY_THROWS_EXCEPTION(TypeError, json::requiredString(obj, "z"));
        QVERIFY_THROWS_EXCEPTION(TypeError, json::requiredString(obj, "missing"));
        QCOMPARE(json::requiredString(obj, "s"), QStringLiteral("x"));
    }

    void numberRule_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("value");
        QTest::newRow("int") << "3" << true << 3.0;
        QTest::newRow("real") << "2.5" << true << 2.5;
        // Numeric text counts as a number, with blanks around it ignored: "  4.5 " gives 4.5.
        QTest::newRow("text") << R"("10")" << true << 10.0;
        QTest::newRow("text with blanks") << R"("  4.5 ")" << true << 4.5;
        QTest::newRow("letters") << R"("abc")" << false << 0.0;
        // A bool is not turned into 1 or 0. In rows without a number the last column is only
        // filler and is not compared.
        QTest::newRow("bool") << "true" << false << 0.0;
        QTest::newRow("null") << "null" << false << 0.0;
    }
    void numberRule()
    {
        QFETCH(QString, json);
        QFETCH(bool, present);
        QFETCH(double, value);
        const auto got = json::numberRule(json::parse(json));
        QCOMPARE(got.has_value(), present);
        // An empty optional must not be dereferenced, so the value is read only where one is
        // expected.
        if (present)
            QCOMPARE(*got, value);
    }

    void variantRoundTrip()
    {
        const Json value = json::parse(QStringLiteral(R"({"a": 1, "b": 2.5, "c": ["x", true]})"));
        const Json back = json::fromVariant(json::toVariant(value));
        // 1 must come back as an integer. If the variant held it as a double, it would later print
        // as 1.0.
        QVERIFY(back["a"].is_number_integer());
        QCOMPARE(back["b"].get<double>(), 2.5);
        QCOMPARE(json::textForm(back["c"]), QStringLiteral("[x, true]"));
    }
};

KESTRUNE_TEST(TestJson)
#include "tst_json.moc"
