/*
 * Checks how the bootstrap token is read, kept, generated and persisted, against an in-memory
 * storage that can drop writes or raise errors. Each test plants a value under the key, or none,
 * calls the store and then looks at the result, the stored contents and the read and write counts.
 * A token counts as strong from 32 characters after trimming; anything shorter is replaced by a
 * prefix and 40 generated characters. Random bytes can be scripted, which makes the generated
 * characters predictable.
 */
#include "await.h"
#include "core/common/errors.h"
#include "core/hosting/bootstrap_auth_token_store.h"
#include "core/runtime/installation_settings.h"
#include "in_memory_secure_storage.h"
#include "test_main.h"

#include <QRegularExpression>

using namespace kestrune;
using test::await;

namespace {

// Tests plant and inspect values under this key directly, so it has to equal the key the store
// uses.
const QString key = QStringLiteral("runtime:bootstrap_auth_token");
const QString persistFailure = QStringLiteral(
    "Failed to persist bootstrap auth token in secure storage. Enable keychain access or set "
    "KESTRUNE_USE_KEYCHAIN=1 before Server Mode.");

/// Hands out the scripted bytes, then zeros.
RandomByteSource scripted(QList<int> bytes)
{
    // Shared, so copies of the returned callable draw from one queue instead of each replaying the
    // bytes.
    auto queue = std::make_shared<QList<int>>(std::move(bytes));
    // The zeros map to 'a', which fills the rest of a generated token.
    return [queue]() -> std::uint8_t { return queue->isEmpty() ? 0 : queue->takeFirst(); };
}

// The prefix is escaped to match literally, and the anchors reject a token with extra characters
// on either side.
QString strongPattern()
{
    return QLatin1Char('^') + QRegularExpression::escape(installation::strongTokenPrefix()) +
           QStringLiteral("[a-zA-Z0-9]{40}$");
}

} // namespace

class TestBootstrapAuthTokenStore : public QObject
{
    Q_OBJECT

    std::shared_ptr<test::InMemorySecureStorage> m_storage;

private Q_SLOTS:
    // Runs before each test function and each data row, so contents, counters and injected errors
    // do not carry over.
    void init() { m_storage = std::make_shared<test::InMemorySecureStorage>(); }

    void installationValuesHaveTheirShape()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z]+-[a-z]+-[a-z]+$"))
                    .match(installation::developmentToken())
                    .hasMatch());
        // At 15 characters this token stays below the 32 needed for a strong one, so a stored copy
        // gets replaced.
        QCOMPARE(installation::developmentToken().size(), 15);
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z]{4}_$"))
                    .match(installation::strongTokenPrefix())
                    .hasMatch());
        QCOMPARE(installation::defaultAppleTeamId().size(), 10);
    }

    void readTrimsAndDropsBlanks_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<std::optional<QString>>("read");

        QTest::newRow("missing") << std::optional<QString>() << std::optional<QString>();
        QTest::newRow("empty") << std::optional(QString()) << std::optional<QString>();
        // Trims to nothing and therefore reads the same as a missing key.
        QTest::newRow("blanks") << std::optional(QStringLiteral(" \t\n "))
                                << std::optional<QString>();
        QTest::newRow("padded") << std::optional(QStringLiteral("  abc \n"))
                                << std::optional(QStringLiteral("abc"));
    }
    void readTrimsAndDropsBlanks()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(std::optional<QString>, read);
        // Without a value the key stays absent, which is a different case from an empty one.
        if (stored)
            m_storage->contents().insert(key, *stored);
        QCOMPARE(await(BootstrapAuthTokenStore(m_storage).read()), read);
    }

    void strongTokenIsKeptOrReplaced_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("kept");

        const QString thirtyTwo = QString(32, QLatin1Char('x'));
        QTest::newRow("missing") << std::optional<QString>() << false;
        // Long enough at 40 characters before trimming, but nothing is left afterwards.
        QTest::newRow("blanks") << std::optional(QString(40, QLatin1Char(' '))) << false;
        QTest::newRow("31 characters") << std::optional(QString(31, QLatin1Char('x'))) << false;
        // The raw length of 33 would pass; the 31 characters left after trimming do not.
        QTest::newRow("31 characters padded to 33")
            << std::optional(QLatin1Char(' ') + QString(31, QLatin1Char('x')) + QLatin1Char(' '))
            << false;
        QTest::newRow("development token")
            << std::optional(installation::developmentToken()) << false;
        QTest::newRow("32 characters") << std::optional(thirtyTwo) << true;
        // 34 characters raw and exactly 32 trimmed, so it is kept and returned without the
        // padding.
        QTest::newRow("32 characters padded")
            << std::optional(QStringLiteral(" ") + thirtyTwo + QStringLiteral("\n")) << true;
    }
    void strongTokenIsKeptOrReplaced()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, kept);
        if (stored)
            m_storage->contents().insert(key, *stored);

        BootstrapAuthTokenStore store(m_storage);
        const QString token = await(store.getOrCreateStrong());
        if (kept) {
            // Only the returned token is trimmed. With no write, the stored value keeps its
            // padding.
            QCOMPARE(token, stored->trimmed());
            QCOMPARE(m_storage->writeCount(), 0);
        } else {
            QVERIFY2(QRegularExpression(strongPattern()).match(token).hasMatch(),
                     qPrintable(token));
            QCOMPARE(token.size(), installation::strongTokenPrefix().size() + 40);
            // The replacement must be in storage too, or the next call would generate a different
            // token.
            QCOMPARE(m_storage->contents().value(key), token);
        }
        // Once stored it stays.
        QCOMPARE(await(store.getOrCreateStrong()), token);
        // Server mode takes the same stored token instead of making its own.
        QCOMPARE(await(store.tokenForServerMode(true)), token);
    }

    void generatedCharactersAreUniform()
    {
        // 248 and above are drawn again; the rest map by their value modulo 62.
        BootstrapAuthTokenStore store(
            m_storage, scripted({248, 255, 0, 25, 26, 51, 52, 61, 62, 247, 249, 186}));
        const QString token = await(store.getOrCreateStrong());
        // 0, 25, 26, 51, 52 and 61 are the edges of the three character ranges and give a, z, A,
        // Z, 0 and 9. Then 62 wraps to 'a', 247 is 3 * 62 + 61 and gives '9', and 186 is 3 * 62
        // and gives 'a'. The 248, 255 and 249 are skipped, so nine characters come from the script
        // and 31 from zeros. The limit is 248 because it is 4 * 62; accepting more would favour
        // the first characters.
        QCOMPARE(token, installation::strongTokenPrefix() + QStringLiteral("azAZ09a9a") +
                            QString(31, QLatin1Char('a')));
    }

    void freshTokensDiffer()
    {
        const QString first = await(BootstrapAuthTokenStore(m_storage).getOrCreateStrong());
        // Without this the second store would find the first token and return it.
        m_storage->contents().clear();
        const QString second = await(BootstrapAuthTokenStore(m_storage).getOrCreateStrong());
        QVERIFY(first != second);
    }

    void storageThatDropsWritesFails()
    {
        // A token that did not stay in storage must not be handed out, since a later call could
        // not return it again.
        m_storage->setDropWrites(true);
        try {
            await(BootstrapAuthTokenStore(m_storage).getOrCreateStrong());
            QFAIL("no failure");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), persistFailure);
        }
        // Server mode reports the same failure and does not fall back to the development token.
        QVERIFY_THROWS_EXCEPTION(
            StateError, await(BootstrapAuthTokenStore(m_storage).tokenForServerMode(true)));
    }

    void serverModeOffUsesTheDevelopmentToken()
    {
        // A token strong enough to be kept, together with errors on storage access, would expose
        // an attempt to look it up.
        m_storage->contents().insert(key, QString(45, QLatin1Char('s')));
        m_storage->setAllErrors(
            std::make_exception_ptr(PlatformException(QStringLiteral("x"), {})));
        QCOMPARE(await(BootstrapAuthTokenStore(m_storage).tokenForServerMode(false)),
                 installation::developmentToken());
        // Zero reads as well as zero writes: with server mode off the storage is not consulted.
        QCOMPARE(m_storage->readCount(), 0);
        QCOMPARE(m_storage->writeCount(), 0);
    }

    void storageErrorsReachTheCaller()
    {
        // The error keeps its own type. It is neither taken for a missing token nor turned into
        // the StateError used for failed persistence.
        m_storage->setReadError(
            std::make_exception_ptr(PlatformException(QStringLiteral("-25300"), {})));
        QVERIFY_THROWS_EXCEPTION(PlatformException,
                                 await(BootstrapAuthTokenStore(m_storage).getOrCreateStrong()));
    }
};

KESTRUNE_TEST(TestBootstrapAuthTokenStore)
#include "tst_bootstrap_auth_token_store.moc"
