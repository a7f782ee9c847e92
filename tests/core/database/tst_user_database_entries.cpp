/*
 * Checks how a user's database is opened, refused, recovered and closed, using real files under a
 * throwaway data folder. The first tests call appDatabaseForUser directly; the switching and
 * signed-out tests go through a Container, where the active user id decides which database the
 * provider hands out. Where a test has a TempDataDir, it is declared first, so databases and
 * containers are destroyed before the folder they use.
 */
#include "core/database/app_database_provider.h"
#include "core/events/app_event_bus_provider.h"

#include "await.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace kestrune;

class UserDatabaseEntriesTest : public QObject
{
    Q_OBJECT

private slots:
    void folderIsMadeOnFirstQueryOnly()
    {
        test::TempDataDir home;
        auto db = appDatabaseForUser(QStringLiteral("a1"));
        const QString folder = home.kestruneDataPath() + QStringLiteral("/users/a1");
        // Asking for the database must leave the disk alone. The query below is what brings the
        // folder and file into being.
        QVERIFY(!QFileInfo::exists(folder));

        const auto rows = test::await(db->customSelect(QStringLiteral("SELECT 1")));
        QCOMPARE(rows.size(), 1);
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/kestrune_a1.sqlite")));
        test::await(db->close());
    }

    // A store file that is no store locks nobody out: it is kept whole beside the new one, and
    // the user is told once where.
    void storeThatIsNoStoreIsKeptAndSaidOnce()
    {
        test::TempDataDir home;
        const QString file =
            home.kestruneDataPath() + QStringLiteral("/users/a1/kestrune_a1.sqlite");
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        // A SQLite file starts with a fixed header text, which 8192 equal bytes cannot contain, so
        // this can't be opened as a store.
        const QByteArray bytes(8192, '\x5a');
        {
            // The inner scope closes the file, so all bytes are on disk before the database looks
            // at it.
            QFile damaged(file);
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write(bytes);
        }
        const QString copy = file + QStringLiteral(".damaged");
        {
            auto db = appDatabaseForUser(QStringLiteral("a1"));
            // No query comes first: the notice must be there on the very first call to a fresh
            // database object.
            const std::optional<QString> notice = test::await(db->takeSetAsideNotice());
            QVERIFY(notice);
            QVERIFY2(notice->contains(copy), qPrintable(*notice));
            // Taking the notice uses it up, so the second call has nothing to give.
            QCOMPARE(test::await(db->takeSetAsideNotice()), std::nullopt);
            // The new store works.
            QCOMPARE(
                test::await(db->customSelect(QStringLiteral("SELECT id FROM contexts"))).size(), 2);
            test::await(db->close());
        }
        QFile kept(copy);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), bytes);
        // The .damaged copy still lies in the folder here; its presence alone must not bring the
        // notice back.
        auto again = appDatabaseForUser(QStringLiteral("a1"));
        QCOMPARE(test::await(again->takeSetAsideNotice()), std::nullopt);
        test::await(again->close());
    }

    void idThatIsNoPathSegmentIsRefused_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::newRow("parent steps") << QStringLiteral("../../x");
        QTest::newRow("two segments") << QStringLiteral("a/b");
        QTest::newRow("backslash") << QStringLiteral("a\\b");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("empty") << QString();
        QTest::newRow("line break") << QStringLiteral("a\nb");
        // The NUL sits in the middle of three characters, so a check that stopped at the first NUL
        // would see a plain "a" and accept it.
        QTest::newRow("nul") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
    }
    void idThatIsNoPathSegmentIsRefused()
    {
        QFETCH(QString, userId);
        test::TempDataDir home;
        try {
            // The refusal is thrown by the call itself, before there is a database to query, so
            // nothing is awaited.
            appDatabaseForUser(userId);
            QFAIL("the id was accepted");
        } catch (const ArgumentError &error) {
            QVERIFY2(error.message().contains(QLatin1String("must be one path segment")),
                     qPrintable(error.message()));
        }
        // Nothing was made, inside the data folder or next to it.
        QVERIFY(!QFileInfo::exists(home.kestruneDataPath() + QStringLiteral("/users")));
        // Joined onto the users folder, "../../x" would climb out of users and then out of the
        // data folder; this looks for that escape.
        QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/x")));
    }

    void switchingUsersClosesTheOldDatabase()
    {
        test::TempDataDir home;
        // A weak pointer can watch the last database without keeping it alive.
        std::weak_ptr<AppDatabase> lastOpen;
        {
            Container container;
            // Read before a user is set, to compare after the switch: the bus must outlive a
            // change of user.
            auto bus = container.read(appEventBusProvider);

            container.notifier(activeUserIdProvider)->set(QStringLiteral("A"));
            auto dbA = container.read(appDatabaseProvider);
            // Running a query gives the switch a database in real use to close, not one that was
            // merely created.
            test::await(dbA->customSelect(QStringLiteral("SELECT 1")));
            QVERIFY(dbA->filePath().endsWith(QStringLiteral("users/A/kestrune_A.sqlite")));

            container.notifier(activeUserIdProvider)->set(QStringLiteral("B"));
            // The old database refuses work at once, even while someone still holds it.
            QVERIFY(dbA->isClosed());
            // Read only after dbA was seen closed, so setting the id alone must have closed it.
            auto dbB = container.read(appDatabaseProvider);
            QVERIFY(dbB != dbA);
            test::await(dbB->customSelect(QStringLiteral("SELECT 1")));
            QVERIFY(dbB->filePath().endsWith(QStringLiteral("users/B/kestrune_B.sqlite")));
            QVERIFY(container.read(appEventBusProvider) == bus);

            bool failed = false;
            try {
                test::await(dbA->customSelect(QStringLiteral("SELECT 1")));
            } catch (const StateError &) {
                failed = true;
            }
            QVERIFY(failed);
            // dbA and dbB are released at the end of this block before the container, which was
            // declared first and so goes last.
            lastOpen = dbB;
        }
        // The container's going closes the last database, which is then let go.
        QTRY_VERIFY(lastOpen.expired());
    }

    void signedOutReadsFailWithTheDependencyError()
    {
        test::TempDataDir home;
        Container container;
        // With no user set, the database provider fails and this provider fails through it. The
        // text must name both the failed dependency and the root cause; if read did not throw,
        // text would stay empty and the checks fail.
        const Provider<int> dependent{"dependent", [](Ref &ref) {
                                          ref.watch(appDatabaseProvider);
                                          return 1;
                                      }};
        QString text;
        try {
            container.read(dependent);
        } catch (...) {
            text = errorText(std::current_exception());
        }
        QVERIFY2(text.contains(QStringLiteral("provider that is in error state")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("No active user")), qPrintable(text));
    }

    void clientVersionIsTheBuildVersion()
    {
        Container container;
        // Only emptiness is checked, so a new version number needs no change here.
        QVERIFY(!test::await(container.future(clientVersionProvider)).isEmpty());
    }
};

KESTRUNE_TEST(UserDatabaseEntriesTest)
#include "tst_user_database_entries.moc"
