/*
 * Tests the path from YAML text to a plugin manifest, from the bottom up. Single plain scalars are
 * typed first, then whole documents are turned into Json with limits on size and alias expansion,
 * and then the manifest parser checks and cleans the fields. The manifest cases build on the
 * scalar rules: an unquoted 1.0 is a number and so is refused as a version. Errors are compared by
 * their exact text, so a change of wording or of the order of checks shows up here. The last case
 * pins the table of bundled provider plugins.
 */
#include "core/common/errors.h"
#include "core/common/yaml_values.h"
#include "core/hosting/plugin_constants.h"
#include "core/plugins/plugin_manifest.h"
#include "json_metatype.h"
#include "test_main.h"

#include <cmath>

using namespace kestrune;

/// Json values compared by their compact text, which keeps number kinds apart.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(kestrune::json::compact(actual), kestrune::json::compact(expected))


namespace {

// Returns the text of whatever the parser throws, of any type, since a wrong field kind gives a
// cast error and not a format error. The marker for a successful parse matches none of the
// expected messages, so a manifest that is wrongly accepted fails its row.
QString parseError(const QString &text)
{
    try {
        PluginManifestParser().parse(text);
    } catch (...) {
        return errorText(std::current_exception());
    }
    return QStringLiteral("<valid>");
}

// The four required fields without a type, so that a case can put its own type and extra fields in
// front. The version is quoted because a bare 1.0 would be read as a number and refused.
const QString validBody = QStringLiteral("id: com.kestrune.docker\n"
                                         "name: Docker\n"
                                         "version: \"1.0\"\n"
                                         "entry: dist/index.js\n");

} // namespace

class TestPluginManifest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void coreSchemaScalars_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Json>("expected");
        QTest::newRow("~") << "~" << Json(nullptr);
        QTest::newRow("null") << "null" << Json(nullptr);
        QTest::newRow("NULL") << "NULL" << Json(nullptr);
        // An empty scalar is null, not empty text; a key with nothing after its colon gives the
        // same result.
        QTest::newRow("empty") << "" << Json(nullptr);
        QTest::newRow("true") << "true" << Json(true);
        QTest::newRow("True") << "True" << Json(true);
        QTest::newRow("FALSE") << "FALSE" << Json(false);
        QTest::newRow("yes is text in 1.2") << "yes" << Json("yes");
        QTest::newRow("tRUE is text") << "tRUE" << Json("tRUE");
        QTest::newRow("int") << "42" << Json(42);
        QTest::newRow("signed") << "-7" << Json(-7);
        QTest::newRow("plus") << "+7" << Json(7);
        // Leading zeros do not mean octal: 007 is decimal 7. Octal needs the 0o prefix, where 0o17
        // is 1 * 8 + 7 = 15, and hex needs 0x, where 0x1F is 16 + 15 = 31.
        QTest::newRow("leading zero") << "007" << Json(7);
        QTest::newRow("octal") << "0o17" << Json(15);
        QTest::newRow("hex") << "0x1F" << Json(31);
        QTest::newRow("int64 min")
            << "-9223372036854775808" << Json(std::numeric_limits<qint64>::min());
        // One more than the largest int64, 9223372036854775807. The value turns into a real
        // number; it neither wraps round nor stays text.
        QTest::newRow("beyond int64") << "9223372036854775808" << Json(9223372036854775808.0);
        QTest::newRow("real") << "1.5" << Json(1.5);
        // A whole real stays a real. Were it folded into the integer 1, the kind check in the test
        // would fail.
        QTest::newRow("whole real") << "1.0" << Json(1.0);
        QTest::newRow("dot first") << ".5" << Json(0.5);
        QTest::newRow("dot last") << "2." << Json(2.0);
        QTest::newRow("exponent") << "1e3" << Json(1000.0);
        QTest::newRow("negative infinity")
            << "-.inf" << Json(-std::numeric_limits<double>::infinity());
        // From here on the inputs look like numbers to other YAML readers or other languages, but
        // must come through unchanged as text.
        QTest::newRow("underscores are text") << "1_000" << Json("1_000");
        QTest::newRow("binary is text") << "0b101" << Json("0b101");
        QTest::newRow("time is text") << "12:30" << Json("12:30");
        QTest::newRow("version is text") << "1.2.3" << Json("1.2.3");
        QTest::newRow("hex upper prefix is text") << "0X1F" << Json("0X1F");
    }
    void coreSchemaScalars()
    {
        QFETCH(QString, text);
        QFETCH(Json, expected);
        const Json actual = yaml::plainScalar(text);
        // The kind is compared before the value, so a number read as text, or a real read as an
        // integer, is reported as the wrong kind.
        QCOMPARE(json::kindName(actual), json::kindName(expected));
        QCOMPARE_JSON(actual, expected);
    }

    void documentsKeepQuotedAndTaggedText()
    {
        // Quotes and the !!str tag switch off the scalar typing, so "42", '~' and true stay text.
        // Plain items inside a list are still typed one by one, and the key 1 becomes the text
        // "1", since object keys are strings.
        const Json doc = yaml::parse(QStringLiteral("a: \"42\"\n"
                                                    "b: '~'\n"
                                                    "c: !!str true\n"
                                                    "d: [1, x, 2.5, ~]\n"
                                                    "e: {f: g}\n"
                                                    "1: one\n"
                                                    "n: .nan\n"
                                                    "f:\n"));
        QCOMPARE_JSON(doc["a"], Json("42"));
        QCOMPARE_JSON(doc["b"], Json("~"));
        QCOMPARE_JSON(doc["c"], Json("true"));
        QCOMPARE_JSON(doc["d"], Json::parse(R"([1, "x", 2.5, null])"));
        QCOMPARE_JSON(doc["e"], Json::parse(R"({"f": "g"})"));
        QCOMPARE_JSON(doc["1"], Json("one"));
        // NaN is unequal even to itself, so it has to be tested with isnan and not by comparison.
        QVERIFY(std::isnan(doc["n"].get<double>()));
        QVERIFY(doc["f"].is_null());
        // An empty document is null and not an error. Refusing it is left to the callers, as the
        // manifest parser does with its mapping error.
        QVERIFY(yaml::parse(QString()).is_null());
    }

    // Builds eight short lines in which each list after the first names the one before it ten
    // times. Expanded, a holds 10 items, b 100 and so on up to h with 10^8, so the parser must
    // stop with an error before it copies them out.
    void aliasBombIsRefused()
    {
        QString text = QStringLiteral("a: &a [x, x, x, x, x, x, x, x, x, x]\n");
        QChar previous = QLatin1Char('a');
        for (char name = 'b'; name <= 'h'; ++name) {
            const QString alias = QStringLiteral("*") + previous;
            text += QStringLiteral("%1: &%1 [%2, %2, %2, %2, %2, %2, %2, %2, %2, %2]\n")
                        .arg(QString(QLatin1Char(name)), alias);
            // The next line must refer to the list just written; that chain is what makes the size
            // grow tenfold per line.
            previous = QLatin1Char(name);
        }
        QVERIFY_THROWS_EXCEPTION(YamlException, yaml::parse(text));
    }

    void documentOverTheSizeCeilingIsRefusedUnparsed()
    {
        // A plain scalar the parser would take in one piece: only the size can refuse it.
        QString text = QStringLiteral("a: ");
        // Fills the text up to exactly the ceiling, which is still accepted. The prefix "a: "
        // takes 3 characters, so the value is 3 shorter than the limit. The text is plain ASCII,
        // so characters and bytes count the same.
        text += QString(int(yaml::maxDocumentBytes) - text.size(), QLatin1Char('x'));
        QCOMPARE(yaml::parse(text)["a"].get<std::string>().size(),
                 size_t(yaml::maxDocumentBytes - 3));
        // One byte over the ceiling is enough to be refused.
        text += QLatin1Char('x');
        try {
            yaml::parse(text);
            // Without this line a parse that succeeds would leave the try block quietly and the
            // test would pass.
            QFAIL("an oversized document was parsed");
        } catch (const YamlException &error) {
            QCOMPARE(error.message(),
                     QStringLiteral("The YAML document is larger than 2 MiB and was not read"));
        }
    }

    void validManifest()
    {
        // Mixes good values with odd ones to show what is tolerated. The unknown permission, the
        // capabilities given as a map and the actions without an id must not make the manifest
        // fail.
        const PluginManifest manifest = PluginManifestParser().parse(
            QStringLiteral("type: provider\n"
                           "id: '  com.kestrune.docker  '\n"
                           "name: Docker\n"
                           "version: \"1.0\"\n"
                           "entry: dist/index.js\n"
                           "provider_types: [' docker.engine ', '', 3, '  ', other]\n"
                           "description: '  Containers  '\n"
                           "homepage: https://example.org\n"
                           "permissions: [network, teleport, 7]\n"
                           "capabilities: {not: a list}\n"
                           "actions: [{id: restart}, {name: no-id}, 5]\n"));
        QCOMPARE(manifest.id, QStringLiteral("com.kestrune.docker"));
        QCOMPARE(manifest.type, PluginType::provider);
        QCOMPARE(manifest.version, QStringLiteral("1.0"));
        // Items are trimmed, and blanks and non-text are dropped: of the five entries, '
        // docker.engine ' and other remain.
        QCOMPARE(manifest.providerTypes,
                 QStringList({QStringLiteral("docker.engine"), QStringLiteral("other")}));
        // The description keeps its outer blanks, unlike the id above, which is trimmed.
        QCOMPARE(manifest.description, std::optional<QString>(QStringLiteral("  Containers  ")));
        QCOMPARE(manifest.homepage, std::optional<QString>(QStringLiteral("https://example.org")));
        QCOMPARE(manifest.author, std::nullopt);

        // A capability plugin may leave out provider_types; the list is then empty. The same body
        // with type provider is refused further down.
        const PluginManifest capability =
            PluginManifestParser().parse(QStringLiteral("type: capability\n") + validBody);
        QVERIFY(capability.providerTypes.isEmpty());
        QCOMPARE(capability.type, PluginType::capability);
    }

    void manifestErrors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // A valid start for a provider, so that a row using it fails on the one field it leaves
        // out or spoils.
        const QString provider = QStringLiteral("type: provider\nprovider_types: [x]\n");
        QTest::newRow("a list") << "- type: provider"
                                << "FormatException: Plugin manifest must be a YAML mapping";
        QTest::newRow("a scalar") << "just text"
                                  << "FormatException: Plugin manifest must be a YAML mapping";
        QTest::newRow("empty") << ""
                               << "FormatException: Plugin manifest must be a YAML mapping";
        QTest::newRow("no type") << validBody << "FormatException: Invalid or missing plugin type";
        QTest::newRow("capitalised type")
            << "type: Provider\n" + validBody << "FormatException: Invalid or missing plugin type";
        // A type that is not text fails in the cast, before its value is looked at. The message
        // therefore differs from the one for an unknown or missing type.
        QTest::newRow("type not text")
            << "type: 5\n" + validBody
            << "type 'int' is not a subtype of type 'String?' in type cast";
        // The blank id is wrong too, but the type is checked first and its message wins.
        QTest::newRow("type decides first") << "type: plugin\nid: ' '"
                                            << "FormatException: Invalid or missing plugin type";
        QTest::newRow("blank id")
            << provider + "id: '   '\nname: n\nversion: v\nentry: e"
            << "FormatException: Missing or invalid \"id\" in plugin manifest";
        QTest::newRow("no name")
            << provider + "id: a\nversion: v\nentry: e"
            << "FormatException: Missing or invalid \"name\" in plugin manifest";
        // The bare 1.0 is typed as a real, and the parser does not turn it back into text.
        // Manifest files have to quote such versions.
        QTest::newRow("version as a number")
            << provider + "id: a\nname: n\nversion: 1.0\nentry: e"
            << "FormatException: Missing or invalid \"version\" in plugin manifest";
        QTest::newRow("entry as a list")
            << provider + "id: a\nname: n\nversion: v\nentry: [e]"
            << "FormatException: Missing or invalid \"entry\" in plugin manifest";
        QTest::newRow("provider without provider types")
            << "type: provider\n" + validBody
            << "FormatException: Provider plugin \"com.kestrune.docker\" must declare "
               "provider_types";
        // The two blank items and the number are dropped before the list is checked, so three
        // useless entries count the same as no list.
        QTest::newRow("provider with blank provider types")
            << "type: provider\nprovider_types: ['  ', '', 4]\n" + validBody
            << "FormatException: Provider plugin \"com.kestrune.docker\" must declare "
               "provider_types";
        // Optional fields may be absent, but when present they must be text. A wrong kind fails
        // the whole manifest instead of being ignored.
        QTest::newRow("description as a number")
            << "type: capability\ndescription: 5\n" + validBody
            << "type 'int' is not a subtype of type 'String?' in type cast";
        QTest::newRow("author as a map")
            << "type: capability\nauthor: {a: b}\n" + validBody
            << "type 'Map<String, dynamic>' is not a subtype of type 'String?' in type cast";
    }
    void manifestErrors()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QCOMPARE(parseError(text), error);
    }

    void yamlSyntaxErrorIsTheParsersText()
    {
        const QString error = parseError(QStringLiteral("id: [unclosed\nname: x"));
        // Just the start is compared, since the rest, with its position and wording, comes from
        // yaml-cpp.
        QVERIFY2(error.startsWith(QLatin1String("yaml-cpp: error at line")), qPrintable(error));
    }

    void constants()
    {
        // The count and the first entry are pinned, so adding, removing or reordering the bundled
        // ids has to be reflected here. The fresh-install test of the preferences store expects
        // the same seven ids.
        QCOMPARE(PluginConstants::bundledProviderPluginIds().size(), 7);
        QCOMPARE(PluginConstants::bundledProviderPluginIds().first(),
                 QStringLiteral("com.veltora.tuya"));
        QVERIFY(
            PluginConstants::isBundledProviderPlugin(QStringLiteral("com.kestrune.kubernetes")));
        // Ids are matched exactly: a trailing blank is enough to miss.
        QVERIFY(!PluginConstants::isBundledProviderPlugin(QStringLiteral("com.kestrune.docker ")));
        QCOMPARE(PluginConstants::pluginIdForProviderType(QStringLiteral("docker.engine")),
                 std::optional<QString>(QStringLiteral("com.kestrune.docker")));
        // A provider type is looked up by its full name, so the part before the dot finds nothing.
        QCOMPARE(PluginConstants::pluginIdForProviderType(QStringLiteral("docker")), std::nullopt);
    }
};

KESTRUNE_TEST(TestPluginManifest)
#include "tst_plugin_manifest.moc"
