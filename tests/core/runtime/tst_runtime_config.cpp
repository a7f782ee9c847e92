/*
 * Checks how RuntimeConfig judges whether it is complete, how it derives the API base address from
 * what the user typed, and how a stored connection mode is parsed. These are plain value
 * computations without a server, so most tests are tables: a _data slot lists inputs with expected
 * results and the slot of the same name compares them.
 */
#include "test_main.h"

#include "core/runtime/runtime_config.h"

using namespace kestrune;

namespace {
const QString disabledText =
    QStringLiteral("Runtime sync is disabled. Enable it in Settings → Advanced.");
const QString tokenMissingText =
    QStringLiteral("Runtime auth token is missing. Sign out and sign in again.");
const QString urlMissingText = QStringLiteral("Runtime URL is not set.");
// Returned even for a complete configuration, so a non-empty reason does not prove that something
// is wrong; isConfigured() has to be asked for that.
const QString completeText = QStringLiteral("Runtime is not configured");
} // namespace

class TestRuntimeConfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows fix the order in which problems are reported: disabled first, then the token, then
    // the URL. Only one is named at a time.
    void reasons_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("url");
        QTest::addColumn<std::optional<QString>>("token");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("reason");
        const QString url = QStringLiteral("http://127.0.0.1:7420");
        const auto token = std::optional<QString>(QStringLiteral("tok"));
        QTest::newRow("complete") << true << url << token << true << completeText;
        // Disabled is reported first, even when everything else is missing too.
        QTest::newRow("disabled") << false << QStringLiteral(" ") << std::optional<QString>()
                                  << false << disabledText;
        QTest::newRow("no token") << true << url << std::optional<QString>() << false
                                  << tokenMissingText;
        // Both values are blank, and the token is the one reported. A token of just a space and a
        // tab counts as missing.
        QTest::newRow("blank token, blank url")
            << true << QString() << std::optional<QString>(QStringLiteral(" \t")) << false
            << tokenMissingText;
        QTest::newRow("url of spaces")
            << true << QStringLiteral("   ") << token << false << urlMissingText;
    }

    void reasons()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, url);
        QFETCH(std::optional<QString>, token);
        QFETCH(bool, configured);
        QFETCH(QString, reason);
        const RuntimeConfig config{enabled, url, token};
        QCOMPARE(config.isConfigured(), configured);
        QCOMPARE(config.notConfiguredReason(), reason);
    }

    void apiBase_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("apiBase");
        QTest::newRow("loopback default") << RuntimeConfig::loopbackDefaultUrl()
                                          << QStringLiteral("http://127.0.0.1:7420/api/v1");
        // Outer blanks have to go before the slashes: the space after "///" would otherwise hide
        // them from the trimming, and the address would end in "/// /api/v1".
        QTest::newRow("blanks and trailing slashes")
            << QStringLiteral("  http://nas.local:7420/// ")
            << QStringLiteral("http://nas.local:7420/api/v1");
        // Only the slash at the very end is removed; the double slash inside belongs to the user's
        // path.
        QTest::newRow("inner slashes kept") << QStringLiteral("http://host/base//x/")
                                            << QStringLiteral("http://host/base//x/api/v1");
    }

    void apiBase()
    {
        QFETCH(QString, url);
        QFETCH(QString, apiBase);
        // The outer parentheses are needed because the preprocessor would split the macro
        // arguments at the commas inside the braces.
        QCOMPARE((RuntimeConfig{true, url, std::nullopt}.apiBase()), apiBase);
    }

    void defaultsAndTokenCopy()
    {
        const RuntimeConfig fallback = RuntimeConfig::builtInDefault();
        QCOMPARE(fallback.enabled, false);
        QCOMPARE(fallback.url, QStringLiteral("http://127.0.0.1:7420"));
        QCOMPARE(fallback.authToken, std::nullopt);

        const RuntimeConfig disabled{false, QStringLiteral(" http://h "), QStringLiteral("old")};
        // Setting a token also enables the configuration, while the URL is carried over with its
        // blanks, since trimming is left to apiBase().
        const RuntimeConfig copy = disabled.withAuthToken(QStringLiteral("new"));
        QCOMPARE(copy, (RuntimeConfig{true, QStringLiteral(" http://h "), QStringLiteral("new")}));
    }

    // Blanks around the word are ignored but case is not, so "Standalone" falls back to connected,
    // as do absent and unknown values.
    void connectionModes_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<ConnectionMode>("mode");
        QTest::newRow("none") << std::optional<QString>() << ConnectionMode::connected;
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("  "))
                               << ConnectionMode::connected;
        QTest::newRow("standalone with blanks")
            << std::optional<QString>(QStringLiteral(" standalone ")) << ConnectionMode::standalone;
        QTest::newRow("capital S")
            << std::optional<QString>(QStringLiteral("Standalone")) << ConnectionMode::connected;
        QTest::newRow("connected")
            << std::optional<QString>(QStringLiteral("connected")) << ConnectionMode::connected;
        QTest::newRow("unknown") << std::optional<QString>(QStringLiteral("offline"))
                                 << ConnectionMode::connected;
    }

    void connectionModes()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(ConnectionMode, mode);
        QCOMPARE(parseConnectionMode(stored), mode);
        // The name written for a mode must parse back to that same mode, or a saved choice would
        // be lost on the next read.
        QCOMPARE(parseConnectionMode(name(mode)), mode);
    }
};

KESTRUNE_TEST(TestRuntimeConfig)
#include "tst_runtime_config.moc"
