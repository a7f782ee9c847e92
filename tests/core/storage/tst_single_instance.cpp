#include "await.h"
#include "core/auth/user_registry.h"
#include "core/platform/single_instance.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>

using namespace kestrune;

/// One console per data folder, and the account list never losing a change to a race.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void secondStartRaisesTheFirst()
    {
        test::TempDataDir home;
        const QString dataDir = home.kestruneDataPath();
        SingleInstance first(dataDir);
        QVERIFY(first.acquire());
        QSignalSpy raised(&first, &SingleInstance::raiseRequested);

        // The second start runs where the first one's event loop can answer it.
        auto second = QtConcurrent::run([dataDir] {
            SingleInstance other(dataDir);
            const bool owned = other.acquire();
            return std::make_tuple(owned, other.ownerRaised(), other.ownerPid(), other.message());
        });
        QTRY_VERIFY(second.isFinished());
        const auto [owned, ownerRaised, ownerPid, message] = second.result();
        QVERIFY(!owned);
        QVERIFY(ownerRaised);
        QCOMPARE(ownerPid, QCoreApplication::applicationPid());
        QCOMPARE(raised.size(), 1);
        QVERIFY2(message.startsWith(QLatin1String("Kestrune is already running for this user")),
                 qPrintable(message));

        // Another data folder (another HOME) is another console.
        test::TempDataDir otherHome;
        SingleInstance elsewhere(otherHome.kestruneDataPath());
        QVERIFY(elsewhere.acquire());
    }

    void lockOfADeadConsoleIsTakenOver()
    {
        test::TempDataDir home;
        const QString dataDir = home.kestruneDataPath();
        QDir().mkpath(dataDir);
        // A lock left by a console that was killed: its process is gone.
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted(5000));
        const qint64 deadPid = gone.processId();
        QVERIFY(gone.waitForFinished(5000));
        // Written the way a console writes it, then given the dead process's id.
        const QString lockPath = QDir(dataDir).filePath(QStringLiteral("console.lock"));
        QByteArray content;
        {
            QLockFile written(lockPath);
            QVERIFY(written.tryLock(0));
            QFile file(lockPath);
            QVERIFY(file.open(QIODevice::ReadOnly));
            content = file.readAll();
        }
        QList<QByteArray> lines = content.split('\n');
        lines[0] = QByteArray::number(deadPid);
        QFile lock(lockPath);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(lines.join('\n'));
        lock.close();

        SingleInstance next(dataDir);
        QVERIFY(next.acquire());
    }

    void lockHeldByAnotherProcessIsFreedWhenItEnds()
    {
        test::TempDataDir home;
        const QString dataDir = home.kestruneDataPath();
        QDir().mkpath(dataDir);
        const QString lockPath = QDir(dataDir).filePath(QStringLiteral("console.lock"));
        // Another process holds the lock (and answers no raise): it is told apart from a
        // folder that cannot be locked, and nothing is taken from it.
        // One process, which holds it until it is killed.
        QProcess holder;
        holder.start(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("exec 9>>\"$1\" && flock -n 9 && echo held && exec sleep 60"),
                      QStringLiteral("sh"), lockPath});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAllStandardOutput(), QByteArray("held\n"));
        {
            SingleInstance second(dataDir);
            QVERIFY(!second.acquire());
            QVERIFY(!second.ownerRaised());
            QVERIFY2(second.message().contains(QLatin1String("Close it before starting")),
                     qPrintable(second.message()));
        }
        // Killed, as a crash ends it: its lock is free at once.
        holder.kill();
        QVERIFY(holder.waitForFinished(5000));
        SingleInstance next(dataDir);
        QVERIFY(next.acquire());
        QVERIFY(next.message().isEmpty());
    }

    void accountChangesWaitForTheListsLock()
    {
        test::TempDataDir home;
        UserRegistry registry;
        const QString path = test::await(UserRegistry::filePath());
        LocalUserAccount ann;
        ann.id = QStringLiteral("u1");
        ann.username = QStringLiteral("ann");
        ann.displayName = QStringLiteral("Ann");
        test::await(registry.upsertUser(ann));

        // Another process in the middle of its own change holds the lock: ours waits for it
        // and then fails clearly instead of writing over its change.
        QLockFile other(path + QStringLiteral(".lock"));
        QVERIFY(other.tryLock(0));
        auto held = QtConcurrent::run([registry] {
            LocalUserAccount bob;
            bob.id = QStringLiteral("u2");
            bob.username = QStringLiteral("bob");
            bob.displayName = QStringLiteral("Bob");
            try {
                test::await(registry.upsertUser(bob));
            } catch (const UserRegistryException &error) {
                return error.message();
            }
            return QString();
        });
        QTRY_VERIFY_WITH_TIMEOUT(held.isFinished(), 10000);
        QVERIFY2(held.result().contains(QLatin1String("another process holds its lock")),
                 qPrintable(held.result()));
        other.unlock();
        QCOMPARE(test::await(registry.listUsers()).size(), 1);
    }

    void accountListThatIsNoListIsNeverOverwritten()
    {
        test::TempDataDir home;
        const QString path = test::await(UserRegistry::filePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"u1\": {\"username\": \"ann\"}}\n");
        file.close();
        LocalUserAccount bob;
        bob.id = QStringLiteral("u2");
        bob.username = QStringLiteral("bob");
        QVERIFY_THROWS_EXCEPTION(UserRegistryException,
                                 test::await(UserRegistry().upsertUser(bob)));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\"u1\": {\"username\": \"ann\"}}\n"));
    }
};

KESTRUNE_TEST(TestSingleInstance)
#include "tst_single_instance.moc"
