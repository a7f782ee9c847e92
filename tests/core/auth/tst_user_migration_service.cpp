/*
 * Runs UserMigrationService against a temporary directory tree and checks how an older single-user
 * install becomes one owner account. A test builds a Tree, plants files that stand for the old
 * install, awaits the service and then looks at the files, the registry and the secure storage.
 * Credentials pass through a storage that answers late, while the tests inspect the in-memory
 * storage behind it directly. Covered are the cases where nothing may happen, which files move,
 * overlapping runs and a run that fails halfway.
 */
#include "await.h"
#include "fake_http_server.h"
#include "in_memory_secure_storage.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include "core/auth/user_migration_service.h"
#include "core/common/async.h"
#include "core/runtime/installation_settings.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// The service has to give the owner exactly this id, since it also names the owner's folder and
// database file.
const QString ownerId = QStringLiteral("00000000-0000-4000-8000-000000000001");

/// Answers one turn of the event loop later, as the system keychain does, so that overlapping
/// runs really interleave.
class SlowSecureStorage : public KestruneSecureStorage
{
public:
    explicit SlowSecureStorage(std::shared_ptr<KestruneSecureStorage> inner)
        : m_inner(std::move(inner))
    {}
    // The key is taken by value, so the coroutine holds its own copy while it is suspended; a
    // reference could dangle by the time the inner storage is asked.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await nextTick();
        co_return co_await m_inner->read(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        co_await nextTick();
        co_await m_inner->write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        co_await nextTick();
        co_await m_inner->remove(key);
    }

private:
    std::shared_ptr<KestruneSecureStorage> m_inner;
};

// Members are built from top to bottom and destroyed in reverse, so the order matters: credentials
// wraps storage, and service needs registry, credentials and the server's address.
struct Tree
{
    TempDataDir temp;
    FakeHttpServer server;
    std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
    std::shared_ptr<UserRegistry> registry = std::make_shared<UserRegistry>();
    // Only the store sees the slow wrapper. Errors and counters set on storage still apply,
    // because each call ends there.
    std::shared_ptr<UserCredentialStore> credentials =
        std::make_shared<UserCredentialStore>(std::make_shared<SlowSecureStorage>(storage));
    UserMigrationService service{registry, credentials, server.baseUrl().toString()};

    /// The application-support directory (the parent of the data directory).
    QString support(const QString &relative) const
    {
        return QDir(temp.dataHome()).filePath(relative);
    }
    QString data(const QString &relative) const
    {
        return QDir(temp.kestruneDataPath()).filePath(relative);
    }
    // The suffix follows the extension: "-wal" gives users/<id>/kestrune_<id>.sqlite-wal, and an
    // empty one gives the database itself.
    QString ownerFile(const QString &suffix) const
    {
        return data(QStringLiteral("users/%1/kestrune_%1.sqlite%2").arg(ownerId, suffix));
    }
    // Creates the parent folders first, because opening a file for writing doesn't. The file is
    // closed on return, so its bytes are on disk before the service runs.
    static void put(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The marker text keeps a missing file apart from an empty one in comparisons.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Checks the whole result of a migration: a single account with the fixed id and default
    // profile, the development token stored for it, and no password.
    void verifyOwner(const QString &displayName = QStringLiteral("Owner"))
    {
        const QList<LocalUserAccount> users = await(registry->listUsers());
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.at(0).id, ownerId);
        QCOMPARE(users.at(0).username, QStringLiteral("owner"));
        QCOMPARE(users.at(0).displayName, displayName);
        QVERIFY(!users.at(0).biometricsEnabled);
        QVERIFY(!users.at(0).imagePath);
        QCOMPARE(await(credentials->readRuntimeToken(ownerId)), installation::developmentToken());
        QVERIFY(!await(credentials->hasPassword(ownerId)));
    }
};

} // namespace

class TestUserMigrationService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshInstallWritesNothing()
    {
        Tree t;
        await(t.service.migrateLegacyInstallIfNeeded());
        await(t.service.syncWithRuntime());
        QVERIFY(!QFile::exists(t.data(QStringLiteral("users.json"))));
        // Even an empty users folder would count as a trace, so folders may be created only once
        // there is something to migrate.
        QVERIFY(!QDir(t.data(QStringLiteral("users"))).exists());
        QVERIFY(t.storage->contents().isEmpty());
        QCOMPARE(t.server.requests().size(), 0);
    }

    void legacyDatabaseMovesToTheOwner()
    {
        Tree t;
        Tree::put(t.support(QStringLiteral("kestrune.sqlite")), "db");
        Tree::put(t.support(QStringLiteral("kestrune.sqlite-wal")), "wal");

        // Only the sync is called, which shows that it carries out the legacy move as well.
        await(t.service.syncWithRuntime());

        t.verifyOwner();
        QCOMPARE(Tree::read(t.ownerFile(QString())), QByteArray("db"));
        QCOMPARE(Tree::read(t.ownerFile(QStringLiteral("-wal"))), QByteArray("wal"));
        // There was no -shm file to begin with, and none may be made up for the owner.
        QVERIFY(!QFile::exists(t.ownerFile(QStringLiteral("-shm"))));
        // The sources have to be gone: the files are moved, not copied.
        QVERIFY(!QFile::exists(t.support(QStringLiteral("kestrune.sqlite"))));
        QVERIFY(!QFile::exists(t.support(QStringLiteral("kestrune.sqlite-wal"))));
        QCOMPARE(t.server.requests().size(), 0);
    }

    // Each file is judged by its own target. The database already exists at the owner's place, so
    // both versions stay where they are, while the -shm file has no counterpart there and still
    // moves.
    void existingTargetIsLeftAlone()
    {
        Tree t;
        Tree::put(t.support(QStringLiteral("kestrune.sqlite")), "old");
        Tree::put(t.support(QStringLiteral("kestrune.sqlite-shm")), "shm");
        Tree::put(t.ownerFile(QString()), "current");

        await(t.service.migrateLegacyInstallIfNeeded());

        t.verifyOwner();
        QCOMPARE(Tree::read(t.ownerFile(QString())), QByteArray("current"));
        QCOMPARE(Tree::read(t.support(QStringLiteral("kestrune.sqlite"))), QByteArray("old"));
        QCOMPARE(Tree::read(t.ownerFile(QStringLiteral("-shm"))), QByteArray("shm"));
    }

    // A file named just "kestrune" is enough to create the owner and the owner's folder, but it is
    // not a database to move: it stays, and no database file appears.
    void bareLegacyFileOnlyTriggers()
    {
        Tree t;
        Tree::put(t.support(QStringLiteral("kestrune")), "marker");
        await(t.service.migrateLegacyInstallIfNeeded());
        t.verifyOwner();
        QCOMPARE(Tree::read(t.support(QStringLiteral("kestrune"))), QByteArray("marker"));
        QVERIFY(QDir(t.data(QStringLiteral("users/") + ownerId)).exists());
        QVERIFY(!QFile::exists(t.ownerFile(QString())));
    }

    void daemonMarkersCreateTheOwner_data()
    {
        QTest::addColumn<QString>("marker");
        QTest::newRow("root") << QStringLiteral("data/kestrune.db");
        // This marker lies below data/users inside the data directory, not in the users folder
        // that holds the migrated databases.
        QTest::newRow("owner folder") << QStringLiteral("data/users/%1/kestrune.db").arg(ownerId);
    }
    void daemonMarkersCreateTheOwner()
    {
        QFETCH(QString, marker);
        Tree t;
        Tree::put(t.data(marker), "daemon");
        await(t.service.migrateLegacyInstallIfNeeded());
        // The legacy step alone doesn't react to daemon files; the account appears only after the
        // sync that follows.
        QVERIFY(!await(t.registry->hasUsers()));

        await(t.service.syncWithRuntime());
        t.verifyOwner();
        QCOMPARE(Tree::read(t.data(marker)), QByteArray("daemon"));
        // No database was moved, so the owner gets an account and a token but no folder.
        QVERIFY(!QDir(t.data(QStringLiteral("users"))).exists());
    }

    // One registered account of whatever id turns both calls into no-ops, even with a legacy
    // database and a daemon marker present. Otherwise a second account would appear beside the
    // user's own.
    void anyAccountStopsEverything()
    {
        Tree t;
        LocalUserAccount someone;
        someone.id = QStringLiteral("a1");
        someone.username = QStringLiteral("a");
        someone.displayName = QStringLiteral("A");
        someone.createdAt = DateTime::utc(2024);
        await(t.registry->upsertUser(someone));
        Tree::put(t.support(QStringLiteral("kestrune.sqlite")), "db");
        Tree::put(t.data(QStringLiteral("data/kestrune.db")), "daemon");

        await(t.service.migrateLegacyInstallIfNeeded());
        await(t.service.syncWithRuntime());

        QCOMPARE(await(t.registry->listUsers()), QList<LocalUserAccount>{someone});
        QCOMPARE(Tree::read(t.support(QStringLiteral("kestrune.sqlite"))), QByteArray("db"));
        QVERIFY(t.storage->contents().isEmpty());
    }

    void overlappingRunsMoveOnce()
    {
        Tree t;
        Tree::put(t.support(QStringLiteral("kestrune.sqlite")), "db");
        Tree::put(t.support(QStringLiteral("kestrune.sqlite-wal")), "wal");

        // Start-up asks from three places without waiting for one another.
        auto first = t.service.migrateLegacyInstallIfNeeded();
        // A QCoro task starts running when it is called, so all three are under way before the
        // first await. The slow storage suspends a run in the middle, which gives the others the
        // chance to start the same move.
        auto second = t.service.syncWithRuntime();
        auto third = t.service.migrateLegacyInstallIfNeeded();
        // Awaited in reverse order, so finishing must not depend on the caller waiting for the
        // first run first.
        await(std::move(third));
        await(std::move(second));
        await(std::move(first));

        t.verifyOwner();
        QCOMPARE(Tree::read(t.ownerFile(QString())), QByteArray("db"));
        QCOMPARE(Tree::read(t.ownerFile(QStringLiteral("-wal"))), QByteArray("wal"));
        // The one write is the owner's token; a second full run would have stored it again.
        QCOMPARE(t.storage->writeCount(), 1);
    }

    void failedRunDoesNotBlockTheNext()
    {
        Tree t;
        Tree::put(t.support(QStringLiteral("kestrune.sqlite")), "db");
        t.storage->setWriteError(std::make_exception_ptr(
            PlatformException(QStringLiteral("KeychainFailure"), QStringLiteral("locked"))));
        // The injected error hits the token write, and the sync has to pass it on to its caller.
        QVERIFY_THROWS_EXCEPTION(PlatformException, await(t.service.syncWithRuntime()));
        t.storage->setWriteError(nullptr);
        // The account was stored before the token failed, so the next run stops at once.
        await(t.service.syncWithRuntime());
        // Still one account: the retry neither fails because of the earlier error nor adds a
        // second owner.
        QCOMPARE(await(t.registry->listUsers()).size(), 1);
    }
};

KESTRUNE_TEST(TestUserMigrationService)

#include "tst_user_migration_service.moc"
