/*
 * Tests how KioskModeStore keeps a kiosk login in two places: user id and token in secure storage,
 * and a marker file, kiosk.json, that names the user without the token. Every test starts with an
 * empty data directory and an in-memory secure storage, which it can also fill, inspect or make
 * fail behind the store's back. The cases cover the round trip, migration of a file that still
 * holds the token, incomplete or unreadable data, and failures of the storage. In several of them
 * the order matters: the file must not claim more than secure storage holds.
 */
#include "await.h"
#include "core/auth/kiosk_mode.h"
#include "core/common/errors.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using test::await;

namespace {

// Expected word for word, once as the message itself and once after the "Bad state: " prefix of
// the error's text form.
const QString persistFailure =
    QStringLiteral("Failed to persist kiosk credentials in secure storage. Enable keychain access "
                   "(KESTRUNE_USE_KEYCHAIN=1) and try again.");

} // namespace

class TestKioskMode : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_temp;
    // Shared with the store, so a test can prepare, read or break the very storage the store works
    // on.
    std::shared_ptr<test::InMemorySecureStorage> m_storage;
    std::unique_ptr<KioskModeStore> m_store;

    QString markerPath() const
    {
        return m_temp->kestruneDataPath() + QStringLiteral("/kiosk.json");
    }
    // Puts a marker in place without going through the store. The directory is made first, as
    // nothing may have created it yet in a fresh data path.
    void putMarker(const QByteArray &bytes)
    {
        QDir().mkpath(m_temp->kestruneDataPath());
        // The file closes when it goes out of scope, so its bytes are written out before the store
        // reads them.
        QFile file(markerPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The placeholder tells a file that does not exist from one that is empty.
    QByteArray markerBytes() const
    {
        QFile file(markerPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<test::TempDataDir>();
        QVERIFY(m_temp->isValid());
        m_storage = std::make_shared<test::InMemorySecureStorage>();
        m_store = std::make_unique<KioskModeStore>(m_storage);
    }
    void cleanup()
    {
        // Released in the reverse order of init(), so the data directory is removed after the
        // store that works in it.
        m_store.reset();
        m_storage.reset();
        m_temp.reset();
    }

    void saveKeepsTheTokenOutOfTheFile()
    {
        // With neither file nor keys, loading gives an empty result and no error.
        QCOMPARE(await(m_store->load()), std::nullopt);
        QVERIFY(!await(m_store->isEnabled()));

        const KioskConfig config{QStringLiteral("k1"), QStringLiteral("tok-1")};
        await(m_store->save(config));
        QCOMPARE(m_storage->contents().value(QStringLiteral("kiosk:user_id")),
                 QStringLiteral("k1"));
        QCOMPARE(m_storage->contents().value(QStringLiteral("kiosk:auth_token")),
                 QStringLiteral("tok-1"));
        // Compared byte for byte: the user id alone, no token, and a newline at the end.
        QCOMPARE(markerBytes(), QByteArray("{\"user_id\":\"k1\"}\n"));
        QCOMPARE(await(m_store->load()), config);
        QVERIFY(await(m_store->isEnabled()));
    }

    void olderFileIsMigrated()
    {
        // This file still carries the token, and a field the store does not write.
        putMarker(R"({"user_id":"k1","auth_token":"tok-1","extra":1})");
        QCOMPARE(await(m_store->load()),
                 (KioskConfig{QStringLiteral("k1"), QStringLiteral("tok-1")}));
        QCOMPARE(m_storage->contents().value(QStringLiteral("kiosk:user_id")),
                 QStringLiteral("k1"));
        QCOMPARE(m_storage->contents().value(QStringLiteral("kiosk:auth_token")),
                 QStringLiteral("tok-1"));
        // Loading has rewritten the file, so the token and the extra field are gone from it, while
        // the id and the token are now in secure storage.
        QCOMPARE(markerBytes(), QByteArray("{\"user_id\":\"k1\"}\n"));
    }

    void incompleteConfigurationLoadsNothing_data()
    {
        // Secure keys: a user id with an empty token, or a token without user id.
        QTest::addColumn<bool>("tokenWithoutUser");
        // Content of the marker file; an empty value means that no file is written.
        QTest::addColumn<QByteArray>("marker");

        QTest::newRow("marker without token") << false << QByteArray("{\"user_id\":\"k1\"}\n");
        QTest::newRow("no marker") << false << QByteArray();
        QTest::newRow("token without user id") << true << QByteArray();
        QTest::newRow("not JSON") << false << QByteArray("{\"user_id\":");
        QTest::newRow("array") << false << QByteArray("[\"k1\",\"tok\"]");
        QTest::newRow("numeric user id")
            << false << QByteArray(R"({"user_id":7,"auth_token":"t"})");
        // Secure storage has a token and the file has the user id, yet the two are not put
        // together into a login.
        QTest::newRow("empty token") << true << QByteArray(R"({"user_id":"k1","auth_token":""})");
        QTest::newRow("null token") << false << QByteArray(R"({"user_id":"k1","auth_token":null})");
        // These first two bytes cannot occur in UTF-8 text, so the file is unreadable before its
        // JSON is even considered.
        QTest::newRow("not UTF-8") << false << QByteArray("\xff\xfe{}");
    }
    void incompleteConfigurationLoadsNothing()
    {
        QFETCH(bool, tokenWithoutUser);
        QFETCH(QByteArray, marker);
        if (tokenWithoutUser) {
            m_storage->contents().insert(QStringLiteral("kiosk:auth_token"), QStringLiteral("tok"));
        } else {
            m_storage->contents().insert(QStringLiteral("kiosk:user_id"), QStringLiteral("k1"));
            // The key exists but its value is empty, which must count the same as having no token.
            m_storage->contents().insert(QStringLiteral("kiosk:auth_token"), QString());
        }
        if (!marker.isEmpty())
            putMarker(marker);

        QCOMPARE(await(m_store->load()), std::nullopt);
        QVERIFY(!await(m_store->isEnabled()));
        // A marker that cannot be read is kept whole beside itself; any other stays as it is.
        QFile damaged(markerPath() + QStringLiteral(".damaged"));
        // Takes the ".damaged" copy if there is one and the marker itself otherwise. Either way
        // the original bytes must have survived, and without a marker neither file may appear.
        const QByteArray kept =
            damaged.open(QIODevice::ReadOnly) ? damaged.readAll() : markerBytes();
        QCOMPARE(kept, marker.isEmpty() ? QByteArray("<missing>") : marker);
        // Entries the test put straight into the storage are not counted, so any write here would
        // come from load() or isEnabled().
        QCOMPARE(m_storage->writeCount(), 0);
    }

    void storageThatDropsWrites()
    {
        // Writes now leave nothing in the storage, and save() has to turn that into an error and
        // not report success.
        m_storage->setDropWrites(true);
        try {
            await(m_store->save({QStringLiteral("k1"), QStringLiteral("tok-1")}));
            QFAIL("save did not fail");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), persistFailure);
            QCOMPARE(error.textForm(), QStringLiteral("Bad state: ") + persistFailure);
        }
        // No marker may be left after a failed save, or it would announce a login that has no
        // credentials.
        QCOMPARE(markerBytes(), QByteArray("<missing>"));

        // The older file cannot be migrated: nothing is loaded and the file stays as it was.
        const QByteArray older = R"({"user_id":"k1","auth_token":"tok-1"})";
        putMarker(older);
        QCOMPARE(await(m_store->load()), std::nullopt);
        // The token is still in the file, since it exists nowhere else. Removing it before secure
        // storage has it would lose the login.
        QCOMPARE(markerBytes(), older);
    }

    void clearRemovesEverything()
    {
        await(m_store->save({QStringLiteral("k1"), QStringLiteral("tok-1")}));
        // An entry that is not the kiosk's must survive the clearing.
        m_storage->contents().insert(QStringLiteral("other"), QStringLiteral("kept"));
        await(m_store->clear());
        QCOMPARE(m_storage->contents().keys(), QStringList{QStringLiteral("other")});
        QCOMPARE(markerBytes(), QByteArray("<missing>"));
        QCOMPARE(await(m_store->load()), std::nullopt);

        // Without a file it still succeeds.
        m_storage->contents().insert(QStringLiteral("kiosk:auth_token"), QStringLiteral("t"));
        // The file is already gone, but the leftover token still has to be removed.
        await(m_store->clear());
        QVERIFY(!m_storage->contents().contains(QStringLiteral("kiosk:auth_token")));
    }

    void clearPassesStorageErrorsOn()
    {
        await(m_store->save({QStringLiteral("k1"), QStringLiteral("tok-1")}));
        m_storage->setDeleteError(
            std::make_exception_ptr(PlatformException(QStringLiteral("-25293"), {})));
        QVERIFY_THROWS_EXCEPTION(PlatformException, await(m_store->clear()));
        // The marker is untouched after the failed delete, so the secure entries have to be dealt
        // with before the file is removed.
        QCOMPARE(markerBytes(), QByteArray("{\"user_id\":\"k1\"}\n"));
    }
};

KESTRUNE_TEST(TestKioskMode)
#include "tst_kiosk_mode.moc"
