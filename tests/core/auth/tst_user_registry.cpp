/*
 * Checks how UserRegistry reads, searches and rewrites the account list kept in users.json. Each
 * test gets a fresh temporary data directory, fills it with raw bytes or through the registry
 * itself, then compares the returned accounts or the bytes left in the file. await() turns the
 * registry's tasks into plain results and lets their exceptions through, so one step has finished
 * before the next looks at the file. Between them the tests separate entries that are skipped from
 * content that is refused as a whole.
 */
#include "await.h"
#include "core/auth/user_registry.h"
#include "core/common/errors.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QDir>
#include <QFile>

using namespace kestrune;
using test::await;

namespace {

// Key order, spacing and the three-digit fraction matter here: writesCompactOrderedJson expects
// the registry to write back these same bytes.
const char *const adaJson =
    R"({"id":"a1","username":"ada","display_name":"Ada","created_at":"2024-03-01T10:00:00.000Z","image_path":null,"biometrics_enabled":false})";
// The counterpart of adaJson with every optional value set. Its fraction has six digits, so a
// reader or writer that stopped at milliseconds would lose the 123 microseconds.
const char *const bobJson =
    R"({"id":"b2","username":"bob","display_name":"Bob","created_at":"2024-03-02T11:30:00.250123Z","image_path":"/pics/bob.png","biometrics_enabled":true})";

// Builds an account without a picture and with biometrics off. The display name is the username in
// capitals, which lets upsertReplacesInPlaceOrAppends expect "ADA" for "ada".
LocalUserAccount account(const QString &id, const QString &username)
{
    return {id, username, username.toUpper(), DateTime::utc(2024, 5, 6, 7, 8, 9, 10), {}, false};
}

} // namespace

class TestUserRegistry : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempDataDir> m_temp;
    // One registry serves all tests, while the directory changes for each. It is built before the
    // first directory exists, so it has to find the path again when it is used.
    UserRegistry m_registry;

    QString usersPath() const { return m_temp->kestruneDataPath() + QStringLiteral("/users.json"); }
    void putUsers(const QByteArray &bytes)
    {
        // Opening a file for writing does not create its folder, so the folder is made first;
        // mkpath also succeeds when it is already there.
        QDir().mkpath(m_temp->kestruneDataPath());
        QFile file(usersPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray usersBytes() const
    {
        QFile file(usersPath());
        // The marker keeps a file that was never written apart from one that is empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

private Q_SLOTS:
    void init()
    {
        m_temp = std::make_unique<test::TempDataDir>();
        QVERIFY(m_temp->isValid());
    }
    // Drops the old directory before init() makes the next one. Assignment in init() alone would
    // build the new one while the old one still existed.
    void cleanup() { m_temp.reset(); }

    void listsWhatTheFileHolds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("ids");

        // An empty content means that no file is written at all, so this row covers the first
        // start, before any account was saved.
        QTest::newRow("missing") << QByteArray() << QStringList();
        QTest::newRow("empty array") << QByteArray("[]\n") << QStringList();
        // Valid JSON that is not an array counts as an empty list, unlike the invalid JSON refused
        // further down.
        QTest::newRow("object") << QByteArray(adaJson) << QStringList();
        QTest::newRow("string") << QByteArray("\"users\"") << QStringList();
        // Entries that are not objects are passed over and the others keep the file's order, hence
        // b2 before a1.
        QTest::newRow("mixed array")
            << QByteArray("[") + bobJson + ",42,null,\"x\",[]," + adaJson + "]"
            << QStringList{QStringLiteral("b2"), QStringLiteral("a1")};
    }
    void listsWhatTheFileHolds()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, ids);
        if (!content.isEmpty())
            putUsers(content);

        QStringList listed;
        for (const LocalUserAccount &user : await(m_registry.listUsers()))
            listed << user.id;
        QCOMPARE(listed, ids);
        QCOMPARE(await(m_registry.hasUsers()), !ids.isEmpty());
    }

    void readsEveryField()
    {
        putUsers(
            QByteArray("[") + bobJson +
            R"(,{"id":"c3","username":"cy","display_name":"Cy","created_at":"2024-03-02T11:30:00"}])");
        const QList<LocalUserAccount> users = await(m_registry.listUsers());
        QCOMPARE(users.size(), 2);
        QCOMPARE(users[0], (LocalUserAccount{QStringLiteral("b2"), QStringLiteral("bob"),
                                             QStringLiteral("Bob"),
                                             DateTime::utc(2024, 3, 2, 11, 30, 0, 250, 123),
                                             QStringLiteral("/pics/bob.png"), true}));
        // No zone is local time (the tests run at +05:30); optional keys may be missing.
        QCOMPARE(users[1].createdAt, DateTime::utc(2024, 3, 2, 6, 0));
        QVERIFY(users[1].createdAt.isUtc());
        QCOMPARE(users[1].imagePath, std::nullopt);
        QCOMPARE(users[1].biometricsEnabled, false);
    }

    void refusedContentFailsAndIsKept_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cause");

        QTest::newRow("invalid JSON") << QByteArray("[{\"id\":") << QStringLiteral("parse error");
        QTest::newRow("missing id")
            << QByteArray(R"([{"username":"a","display_name":"A","created_at":"2024-01-01"}])")
            << QStringLiteral("type 'Null' is not a subtype of type 'String'");
        QTest::newRow("numeric username")
            << QByteArray(
                   R"([{"id":"a","username":7,"display_name":"A","created_at":"2024-01-01"}])")
            << QStringLiteral("type 'int' is not a subtype of type 'String'");
        QTest::newRow("text biometrics flag")
            << QByteArray(R"([{"id":"a","username":"a","display_name":"A",)"
                          R"("created_at":"2024-01-01","biometrics_enabled":"true"}])")
            << QStringLiteral("type 'String' is not a subtype of type 'bool?'");
        QTest::newRow("unparsable date")
            << QByteArray(R"([{"id":"a","username":"a","display_name":"A","created_at":"soon"}])")
            << QStringLiteral("Invalid date format");
    }
    // Every read and every write refuses the damaged list with the file and its cause named.
    void refusedContentFailsAndIsKept()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cause);
        putUsers(content);

        // Generic because the three calls return tasks of different types. An exception of another
        // type is not caught here and so fails the test too.
        const auto expectRefused = [&](auto task) {
            try {
                await(std::move(task));
                QFAIL("the damaged account list was accepted");
            } catch (const UserRegistryException &error) {
                QVERIFY2(error.message().contains(QStringLiteral("users.json")),
                         qPrintable(error.message()));
                QVERIFY2(error.message().contains(cause), qPrintable(error.message()));
            }
        };
        expectRefused(m_registry.listUsers());
        expectRefused(m_registry.findByUsername(QStringLiteral("a")));
        // An upsert has to read the list before it can change it. If it took the damaged list for
        // an empty one, the write would replace the user's file, which the byte comparison below
        // would show.
        expectRefused(m_registry.upsertUser(account(QStringLiteral("n"), QStringLiteral("n"))));
        QCOMPARE(usersBytes(), content);
    }

    void writesCompactOrderedJson()
    {
        await(m_registry.saveUsers({}));
        QCOMPARE(usersBytes(), QByteArray("[]\n"));

        // The input has no final line feed, but the saved file ends in one. Apart from that,
        // reading and saving must change nothing, including the order of accounts and keys.
        putUsers(QByteArray("[") + bobJson + "," + adaJson + "]");
        const QList<LocalUserAccount> users = await(m_registry.listUsers());
        await(m_registry.saveUsers(users));
        QCOMPARE(usersBytes(), QByteArray("[") + bobJson + "," + adaJson + "]\n");

        // A local creation time is written as UTC.
        LocalUserAccount local = account(QStringLiteral("l1"), QStringLiteral("lo"));
        // 05:30 at +05:30 is midnight UTC on the same day.
        local.createdAt = DateTime::local(2024, 1, 1, 5, 30);
        await(m_registry.saveUsers({local}));
        QVERIFY(usersBytes().contains("\"created_at\":\"2024-01-01T00:00:00.000Z\""));
    }

    void upsertReplacesInPlaceOrAppends()
    {
        // No file exists yet, so the first upsert also has to create the list.
        await(m_registry.upsertUser(account(QStringLiteral("a1"), QStringLiteral("ada"))));
        await(m_registry.upsertUser(account(QStringLiteral("b2"), QStringLiteral("bob"))));
        await(m_registry.upsertUser(account(QStringLiteral("c3"), QStringLiteral("cy"))));
        // The id a1 is already present, so the entry is replaced where it stands: the list stays
        // at three accounts and a1 stays first.
        await(m_registry.upsertUser(
            account(QStringLiteral("a1"), QStringLiteral("ada")).withBiometricsEnabled(true)));

        const QList<LocalUserAccount> users = await(m_registry.listUsers());
        QCOMPARE(users.size(), 3);
        QCOMPARE(users[0].id, QStringLiteral("a1"));
        QVERIFY(users[0].biometricsEnabled);
        QCOMPARE(users[0].displayName, QStringLiteral("ADA"));
        QCOMPARE(users[1].id, QStringLiteral("b2"));
        QCOMPARE(users[2].id, QStringLiteral("c3"));
    }

    void findByUsername_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("foundId");

        QTest::newRow("exact") << QStringLiteral("ada") << QStringLiteral("a1");
        QTest::newRow("capitals and blanks") << QStringLiteral("  ADA\t") << QStringLiteral("a1");
        QTest::newRow("stored in capitals") << QStringLiteral("bob") << QStringLiteral("b2");
        // Only the typed name is trimmed. " cy " becomes "cy" and no longer equals the stored
        // name, which keeps its blanks, so neither spelling finds c3.
        QTest::newRow("stored with blanks, exact") << QStringLiteral(" cy ") << QString();
        QTest::newRow("stored with blanks, trimmed") << QStringLiteral("cy") << QString();
        QTest::newRow("unknown") << QStringLiteral("eve") << QString();
    }
    void findByUsername()
    {
        QFETCH(QString, input);
        QFETCH(QString, foundId);
        // "ada" appears twice, as a1 and a9, and the first in the list must win. "Bob" shows that
        // letter case is ignored on the stored side as well.
        await(m_registry.saveUsers({account(QStringLiteral("a1"), QStringLiteral("ada")),
                                    account(QStringLiteral("b2"), QStringLiteral("Bob")),
                                    account(QStringLiteral("c3"), QStringLiteral(" cy ")),
                                    account(QStringLiteral("a9"), QStringLiteral("ada"))}));

        const std::optional<LocalUserAccount> found = await(m_registry.findByUsername(input));
        QCOMPARE(found ? found->id : QString(), foundId);
    }
};

KESTRUNE_TEST(TestUserRegistry)
#include "tst_user_registry.moc"
