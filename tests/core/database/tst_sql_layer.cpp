/*
 * Exercises the SQL layer against real SQLite files, from timestamp texts and generated statements
 * to opening, batches, change signals and job order. Most tests build a database on a new path
 * with the two-table strategy, issue coroutine calls that run on the database's worker thread, and
 * block on them with await. What was stored is often checked through a second, raw connection, so
 * that the layer does not vouch for itself. Tests about ordering hold the worker on a semaphore,
 * queue their jobs, then release it, so the result does not hang on timing. A semaphore that is
 * never released leaves its await waiting for good.
 */
#include "await.h"
#include "core/common/errors.h"
#include "core/database/sql/row_changes.h"
#include "core/database/sql/sql_database.h"
#include "core/database/tables/areas_table.h"
#include "core/database/tables/settings_table.h"
#include "raw_sqlite.h"
#include "small_filesystem.h"
#include "test_main.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

using namespace kestrune;
using kestrune::test::await;
using kestrune::test::RawSqlite;

namespace {

// A small store of two tables for the layer's own tests.
/// `opening`, when given, holds the opening until the test releases it.
sql::MigrationStrategy twoTables(QStringList *log = nullptr,
                                 std::shared_ptr<QSemaphore> opening = nullptr)
{
    // The strategy keeps its own copy of the semaphore pointer but only a raw pointer to the log,
    // so a caller's list must outlive the database. The hooks append to it while an opening runs;
    // read it after awaiting a statement, when the opening is over.
    sql::MigrationStrategy strategy;
    strategy.schemaVersion = 1;
    // Runs for a file that has no schema yet. The settings table must exist before beforeOpen
    // runs, since that hook inserts into it.
    strategy.onCreate = [log](sql::SqlConnection &c) {
        if (log)
            log->append(u"create"_qs);
        c.createTable(db::SettingsTable());
        c.createTable(db::AreasTable());
    };
    // Runs at each opening, for a new file after onCreate. A first opening therefore logs "create"
    // and then "open new", a later one just "open".
    strategy.beforeOpen = [log, opening](sql::SqlConnection &c,
                                         const sql::OpeningDetails &details) {
        if (log)
            log->append(details.wasCreated() ? u"open new"_qs : u"open"_qs);
        // Blocks the thread that does the opening, not the test's. One release lets one opening
        // through; a database that opens again needs another.
        if (opening)
            opening->acquire();
        // OR IGNORE keeps a row that is already there, so reopening neither fails on the key nor
        // resets a value a test has written. A fresh store therefore holds exactly one settings
        // row, a number several tests count on.
        c.execute(u"INSERT OR IGNORE INTO settings (key, value) VALUES ('seed', 'yes')"_qs);
    };
    return strategy;
}

// The folder is taken by value because the coroutine goes on after its caller's expression has
// ended; a reference could dangle across the co_await. The counter is a plain pointer and must
// outlive the task.
QCoro::Task<QString> folderAfterTick(QString folder, int *calls)
{
    // Counted before the suspension, so a second request made while the first still waits for its
    // tick would show up as 2.
    ++*calls;
    co_await nextTick();
    QDir().mkpath(folder);
    co_return folder;
}

} // namespace

/// The typed SQL layer: timestamps, statements, the worker thread, opening, batches, signals.
class TestSqlLayer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before use, so the first path is layer1.sqlite. All tests share one directory, and
    // the number is what keeps their stores apart.
    int m_count = 0;
    // Table descriptions whose columns build the conditions and orderings below. They hold no rows
    // and are const, so the tests can share them.
    const db::SettingsTable settings;
    const db::AreasTable areas;

    // Gives a name only; no file is created. Call it once and keep the result when a store is to
    // be reopened or read by a second connection.
    QString freshPath() { return m_dir.filePath(QStringLiteral("layer%1.sqlite").arg(++m_count)); }

    // Both columns are given, so the record is complete for an insert as well as an upsert.
    static db::SettingsCompanion setting(const QString &key, const QString &value)
    {
        return db::SettingsCompanion::insert(key, value);
    }

private Q_SLOTS:
    // The local rows expect +05:30, which holds only while the process runs in Kolkata's time
    // zone.
    void timestampRoundTrips_data()
    {
        QTest::addColumn<DateTime>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("utc millis")
            << DateTime::utc(2024, 1, 2, 3, 4, 5, 6) << "2024-01-02T03:04:05.006Z";
        // The fraction has three digits when there are no microseconds and six otherwise: 6 ms
        // alone gives .006, 6 ms and 7 µs give .006007.
        QTest::newRow("utc micros")
            << DateTime::utc(2024, 1, 2, 3, 4, 5, 6, 7) << "2024-01-02T03:04:05.006007Z";
        // Kolkata is five and a half hours ahead of UTC.
        QTest::newRow("local") << DateTime::local(2024, 6, 30, 23, 45, 0, 0, 1)
                               << "2024-06-30T23:45:00.000001 +05:30";
        // 18:40 UTC plus 5:30 is 24:10, so the local text moves on to 00:10 of the next day and,
        // here, the next month. A writer that shifted the hour but kept the UTC date would fail
        // this row.
        QTest::newRow("local near midnight")
            << DateTime::utc(2024, 6, 30, 18, 40).toLocal() << "2024-07-01T00:10:00.000 +05:30";
    }
    // Writes the value by both routes, as a text and as a bound value, then reads the text back.
    // Both routes must agree, or the same moment would compare differently in SQL depending on how
    // it was stored.
    void timestampRoundTrips()
    {
        QFETCH(DateTime, value);
        QFETCH(QString, text);
        QCOMPARE(sql::storeTimestampText(value), text);
        // A batch writes the same text straight into its UTF-8 values.
        sql::BoundValues bound;
        sql::FieldTraits<DateTime>::bind(value, bound);
        QCOMPARE(bound.value(0), sql::SqlValue(text));
        const DateTime back = sql::readStoredTimestamp(text);
        QCOMPARE(back, value);
        // Checked apart from the value, so that a UTC time read back as local, or the reverse, is
        // caught even where both name the same instant.
        QCOMPARE(back.isUtc(), value.isUtc());
    }

    // Covers forms the writer does not produce, such as a blank instead of T, no zone, or an
    // offset without its colon.
    void storedTextReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<DateTime>("expected");
        // Without a zone the wall time is UTC, not local.
        QTest::newRow("no zone") << "2024-01-02T03:04:05.123"
                                 << DateTime::utc(2024, 1, 2, 3, 4, 5, 123);
        QTest::newRow("no zone, blank")
            << "2024-01-02 03:04:05" << DateTime::utc(2024, 1, 2, 3, 4, 5);
        QTest::newRow("Z") << "2024-01-02T03:04:05.123Z" << DateTime::utc(2024, 1, 2, 3, 4, 5, 123);
        // The offset is subtracted to reach UTC: 03:04:05 at +02:00 is 01:04:05 UTC. The expected
        // value is then turned to local time, the kind an offset stands for in the round trip
        // above.
        QTest::newRow("offset") << "2024-01-02T03:04:05.000 +02:00"
                                << DateTime::utc(2024, 1, 2, 1, 4, 5).toLocal();
        // A negative offset is added back: 03:04:05 at -01:30 is 04:34:05 UTC.
        QTest::newRow("offset without blank or colon")
            << "2024-01-02T03:04:05-0130" << DateTime::utc(2024, 1, 2, 4, 34, 5).toLocal();
    }
    void storedTextReading()
    {
        QFETCH(QString, text);
        QFETCH(DateTime, expected);
        QCOMPARE(sql::readStoredTimestamp(text), expected);
    }

    // Neither direction may guess. Unreadable text, a null string included, throws when read, and
    // an offset the text form cannot hold throws when written instead of being rounded to another
    // instant.
    void badTimestamps()
    {
        QVERIFY_THROWS_EXCEPTION(FormatException, sql::readStoredTimestamp(u"last tuesday"_qs));
        QVERIFY_THROWS_EXCEPTION(FormatException, sql::readStoredTimestamp(QString()));
        // Before 1906 Kolkata's offset was not a whole number of minutes: it cannot be written.
        const DateTime old = DateTime::local(1880, 1, 1);
        // Confirms the precondition first: in a zone whose 1880 offset was whole minutes, the
        // refusal below would not be put to the test.
        QVERIFY(old.timeZoneOffsetSeconds() % 60 != 0);
        try {
            sql::storeTimestampText(old);
            QFAIL("an offset with seconds was written");
        } catch (const ArgumentError &error) {
            // The message has to show the offending offset, not just say that the value was
            // refused.
            QVERIFY2(error.message().contains(u"+05:"_qs), qPrintable(error.message()));
        }
    }

    // Compares whole texts, so quoting, parentheses and column order are all fixed. Values appear
    // as question marks and travel separately.
    void statementTexts()
    {
        QCOMPARE(sql::upsertStatement(settings, setting(u"k"_qs, u"v"_qs).toColumns()).sql,
                 QStringLiteral(R"(INSERT INTO "settings" ("key", "value") VALUES (?, ?) )"
                                R"(ON CONFLICT("key") DO UPDATE SET "key" = "excluded"."key", )"
                                R"("value" = "excluded"."value")"));
        // The limit is a bound parameter like the others, and isNull() binds nothing. The
        // arguments are thus "x" for the name and then 20 for the limit, in the order of their
        // question marks.
        const sql::SqlStatement select = sql::selectStatement(
            areas, {.where = areas.name.equals(u"x"_qs) && areas.description.isNull(),
                    .orderBy = {areas.name.desc(), areas.id.asc()},
                    .limit = 20});
        QCOMPARE(select.sql,
                 QStringLiteral(R"(SELECT "id", "name", "description" FROM "areas" WHERE )"
                                R"(("name" = ?) AND ("description" IS NULL) ORDER BY "name" DESC, )"
                                R"("id" ASC LIMIT ?)"));
        QCOMPARE(select.args, (QList<sql::SqlValue>{u"x"_qs, qint64(20)}));
        // An update that sets no column has no valid SQL form, so building it throws.
        // Batch::update treats the same empty record differently: it adds no statement, as
        // refusedRecordLeavesTheBatchAsItWas shows.
        QVERIFY_THROWS_EXCEPTION(ArgumentError,
                                 sql::updateStatement(areas, {}, areas.id.equals(u"a"_qs)));
    }

    // The key would close its literal and drop the areas table if it were pasted into the SQL. It
    // is used once as a value and once in a condition, and the closing select on areas fails if
    // the table has gone.
    void valuesAreBoundNeverSpliced()
    {
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        const QString hostile = u"x'); DROP TABLE areas; --"_qs;
        await(database.upsert(settings, setting(hostile, u"\"quoted\""_qs)));
        const auto row =
            await(database.selectOne(settings, {.where = settings.key.equals(hostile)}));
        QVERIFY(row);
        QCOMPARE(row->value, QStringLiteral("\"quoted\""));
        QCOMPARE(await(database.select(areas)).size(), 0);
    }

    // Every text reaches the file as QString::toUtf8 gives it, whole and in its own column:
    // several texts of a statement, and of the statements of a batch, share one buffer.
    void textsAreStoredAsTheirUtf8_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("ascii") << u"Hall"_qs << u"front door"_qs;
        QTest::newRow("multi-byte") << u"Küche ☕"_qs << u"日本語 🏠"_qs;
        QTest::newRow("empty, not null") << QString(u""_qs) << u"x"_qs;
        // 3000 letters of two bytes each make 6000 bytes of UTF-8, beside 900 single-byte ones, so
        // both the total size and the bytes per character differ widely between the two columns.
        QTest::newRow("larger than a row's usual room")
            << QString(3000, u'é') << QString(900, u'a');
        // Around the four-at-a-time step: a wide character first, last, and right after it.
        QTest::newRow("ascii runs and wide characters") << u"abcdé"_qs << u"éabcd€fghij🏠"_qs;
        // Around the eight-at-a-time step: a wide character last in a run of eight, a pair
        // across its end, and runs of exactly eight and sixteen.
        QTest::newRow("eight at a time")
            << u"abcdefgé12345678"_qs << u"abcdefg🏠hijklmnopqrstuvw"_qs;
        // The first text ends in half a pair and the other begins with a whole one. An encoder
        // that looked past the end of its text, or joined neighbours in the shared buffer, would
        // give other bytes than toUtf8 does for each text alone.
        QTest::newRow("high surrogate last") << u"abcd"_qs + QChar(0xd83d) << u"🏠"_qs;
        QTest::newRow("lone surrogates")
            << QString(QChar(0xd800)) + u"a"_qs << u"b"_qs + QChar(0xdc00);
    }

    // Stores the two texts twice in one batch, the second time exchanged, so each is written in
    // both positions. The upsert afterwards sends them through the single-statement path as well.
    void textsAreStoredAsTheirUtf8()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        const QString path = freshPath();
        sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
        sql::Batch batch;
        batch.insert(areas, db::AreasCompanion::insert(u"a1"_qs, name, description));
        batch.insert(areas, db::AreasCompanion::insert(u"a2"_qs, description, name));
        await(database.batch(std::move(batch)));
        await(database.upsert(settings, setting(name, description)));
        // Comparing hex digits compares the stored bytes, with no decoding that could hide a
        // difference. SQLite's hex() writes capitals and toHex() small letters, hence toUpper().
        const auto hex = [](const QString &text) {
            return QVariant(QString::fromLatin1(text.toUtf8().toHex().toUpper()));
        };
        RawSqlite raw(path);
        QCOMPARE(
            raw.rows(u"SELECT hex(name), hex(description) FROM areas ORDER BY id"_qs),
            (QList<QVariantList>{{hex(name), hex(description)}, {hex(description), hex(name)}}));
        // The seed row is left out by its key. typeof confirms that the value was bound as text; a
        // blob with the same bytes would give the same hex but would not compare equal to text in
        // SQL.
        QCOMPARE(raw.rows(u"SELECT hex(value), typeof(value) FROM settings WHERE key <> 'seed'"_qs),
                 (QList<QVariantList>{{hex(description), u"text"_qs}}));
    }

    // A job's return value, or its exception, travels back to the awaiting coroutine, which
    // resumes on the thread it started from. Callers may therefore touch their own objects after
    // an await without locking.
    void jobsRunOnTheWorkerAndResumeOnTheCaller()
    {
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        QThread *const caller = QThread::currentThread();
        const auto workerThread =
            await(database.run([](sql::SqlConnection &) { return QThread::currentThread(); }));
        QVERIFY(workerThread != caller);
        QCOMPARE(QThread::currentThread(), caller);

        // A failure inside a job reaches the awaiting caller.
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException, await(database.customStatement(
                                                           u"INSERT INTO nowhere VALUES (1)"_qs)));
        // An exception of another type than the layer's own keeps that type on its way across the
        // threads, so callers can catch it by class.
        QVERIFY_THROWS_EXCEPTION(StateError, await(database.run([](sql::SqlConnection &) -> int {
                                     throw StateError(u"inside"_qs);
                                 })));
    }

    // Only the first cause has a %1, the place for the disk's path.
    void aFullOrReadOnlyDiskIsSaidInWords_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("cause");
        QTest::newRow("full") << false << u"The disk that holds %1 is full"_qs;
        QTest::newRow("read-only") << true << u"The data folder is read-only"_qs;
    }
    void aFullOrReadOnlyDiskIsSaidInWords()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, cause);
        // 1 << 20 bytes is 1 MiB, small enough to fill quickly and smaller than the insert below
        // needs.
        test::SmallFilesystem disk(1 << 20);
        if (!disk.isMounted())
            QSKIP("no tmpfs can be mounted here (needs root)");
        const QString path = disk.filePath(u"store.db"_qs);
        {
            // The store is created while the disk still has room and can be written, and closed at
            // the end of this block. What fails later is therefore the use of an existing store,
            // not its creation.
            sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
            await(database.customStatement(u"SELECT 1"_qs));
        }
        if (readOnly) {
            QVERIFY(disk.makeReadOnly());
        } else {
            // Unbuffered, so each write goes to the disk and reports a short count once it is
            // full. With a buffer the loop could go on after the space had run out. At most 64
            // blocks of 16 KiB fit into 1 MiB.
            QFile filler(disk.filePath(u"filler"_qs));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(16 * 1024, 'f');
            while (filler.write(block) == block.size()) {
            }
        }
        sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
        // Each name is 400 random bytes as hex, 800 characters, so 2000 rows come to about 1.6 MB.
        // That cannot fit on the 1 MiB disk, whatever free room is left inside the store's file.
        try {
            // Enough to need new pages.
            await(database.customStatement(
                u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                "INSERT INTO areas (id, name) SELECT i, hex(randomblob(400)) FROM n"_qs));
            QFAIL("a write on a full or read-only disk was reported as done");
        } catch (const std::exception &) {
            // Any exception type is accepted, since the trouble may surface while opening or while
            // writing. What counts is the sentence made from it, which must begin with the cause.
            const QString text = errorText(std::current_exception());
            // arg() is called just for the text that has a %1; on one without a marker Qt prints a
            // warning.
            const QString expected = readOnly ? cause : cause.arg(disk.path());
            QVERIFY2(text.startsWith(expected), qPrintable(text));
            // The user should read about the disk, not the statement that happened to hit it.
            QVERIFY2(!text.contains(u"INSERT"_qs) && !text.contains(u"PRAGMA"_qs),
                     qPrintable(text));
        }
    }

    // SQLite's file header is 100 bytes long. Keeping 0 bytes gives a file that is not recognised
    // as a store, while keeping 100 leaves a valid header in front of unreadable pages, so the
    // damage is met later.
    void damagedStoreIsSetAsideAndStartsAgain_data()
    {
        QTest::addColumn<int>("kept");
        // Bytes of the real store kept before the rest is overwritten.
        QTest::newRow("not a store at all") << 0;
        QTest::newRow("broken after its header") << 100;
    }
    void damagedStoreIsSetAsideAndStartsAgain()
    {
        QFETCH(int, kept);
        const QString path = freshPath();
        // Makes a store with a row of its own, closes it, then overwrites the file from byte
        // `kept` on and returns exactly what is on the disk. The inner block matters: the database
        // must be closed before the file is changed under it.
        const auto damage = [&] {
            {
                sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
                await(database.upsert(settings, setting(u"mine"_qs, u"kept aside"_qs)));
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadWrite))
                return QByteArray();
            QByteArray bytes = file.readAll();
            // A fixed pattern instead of random bytes, so a failing run can be repeated: byte 0
            // becomes 7, byte 1 becomes 138, and byte 2 becomes 269 & 0xff, which is 13.
            for (qsizetype i = kept; i < bytes.size(); ++i)
                bytes[i] = char((i * 131 + 7) & 0xff);
            // readAll() left the position at the end; without the seek the bytes would be
            // appended. The size is unchanged, so nothing has to be cut off.
            file.seek(0);
            file.write(bytes);
            return bytes;
        };
        const QByteArray first = damage();
        // Also catches a file that could not be opened, for which damage() returns an empty array.
        QVERIFY(first.size() > kept);
        {
            sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
            // A fresh store: its seed, none of the old rows.
            const auto rows = await(database.select(settings));
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows.first().key, u"seed"_qs);
            // Where the old file went, for the user to be told once.
            QCOMPARE(database.takeSetAsideCopy(), std::optional(path + u".damaged"_qs));
            // Taking the path clears it, so a second call has nothing to report and the user is
            // not told twice.
            QCOMPARE(database.takeSetAsideCopy(), std::nullopt);
        }
        {
            // The new store opens without a word.
            sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
            await(database.select(settings));
            QCOMPARE(database.takeSetAsideCopy(), std::nullopt);
        }
        QFile copy(path + u".damaged"_qs);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy must hold the damaged bytes unchanged, since they are all that is left for a
        // rescue of the old rows.
        QCOMPARE(copy.readAll(), first);
        copy.close();

        // Damaged again: the first copy stays, the second goes beside it.
        const QByteArray second = damage();
        sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
        QCOMPARE(await(database.select(settings)).size(), 1);
        // The name gets a number instead of replacing the earlier copy, so neither set of old rows
        // is lost.
        QFile later(path + u".damaged-2"_qs);
        QVERIFY(later.open(QIODevice::ReadOnly));
        QCOMPARE(later.readAll(), second);
        // Opened anew, so reading starts at the first byte again.
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), first);
    }

    // Shows that callers need not wait for the opening themselves: statements issued early are
    // queued behind both hooks.
    void openingHooksRunBeforeEveryCallersStatement()
    {
        QStringList log;
        auto opening = std::make_shared<QSemaphore>();
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()),
                                  twoTables(&log, opening));
        // Building the database has run no hook so far.
        QVERIFY(log.isEmpty());
        // Several statements issued while the opening is held: all wait for it, and run in
        // order.
        auto first = database.selectOne(settings, {.where = settings.key.equals(u"seed"_qs)});
        // Queued between two reads of the same key. The first read must give the seed "yes" and
        // the second "overwritten", so any change of order shows in the values.
        auto write = database.upsert(settings, setting(u"seed"_qs, u"overwritten"_qs));
        auto second = database.selectOne(settings, {.where = settings.key.equals(u"seed"_qs)});
        // Released after all three statements are queued; earlier, the opening might be over
        // before the last one was issued, and nothing would have waited.
        opening->release();
        QCOMPARE(await(std::move(first))->value, QStringLiteral("yes"));
        await(std::move(write));
        QCOMPARE(await(std::move(second))->value, QStringLiteral("overwritten"));
        // One entry from each hook: three waiting statements share a single opening.
        QCOMPARE(log, (QStringList{u"create"_qs, u"open new"_qs}));
        QCOMPARE(database.schemaVersion(), 1);
    }

    // The folder is missing and SQLite does not create folders, so the opening fails. Each waiting
    // statement gets the failure itself, and the failure is not remembered: once the folder
    // exists, the next statement opens the store.
    void failedOpeningFailsWaitingStatementsAndIsTriedAgain()
    {
        const QString folder = m_dir.filePath(u"later"_qs);
        sql::SqlDatabase database(
            sql::DatabaseLocation::file(folder + QStringLiteral("/store.sqlite")), twoTables());
        auto first = database.select(settings);
        auto second = database.select(areas);
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException, await(std::move(first)));
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException, await(std::move(second)));
        QVERIFY(QDir().mkpath(folder));
        // The single row is the seed, so the hooks ran in full on the second try.
        QCOMPARE(await(database.select(settings)).size(), 1);
    }

    void namedLocationAsksForItsFolderOnFirstUse()
    {
        const QString folder = m_dir.filePath(u"users/a1"_qs);
        int calls = 0;
        // A named location gets its folder from a coroutine, here one that needs a turn of the
        // event loop. The folder is copied into the callback, while the counter is shared by
        // reference to be read below.
        sql::SqlDatabase database(
            sql::DatabaseLocation::named(
                u"kestrune_a1"_qs, [folder, &calls] { return folderAfterTick(folder, &calls); }),
            twoTables());
        // Neither the callback nor the file system has been touched yet; a database that is built
        // but not used leaves no trace.
        QCOMPARE(calls, 0);
        QVERIFY(!QDir(folder).exists());
        // Both statements are issued before the folder is known. They must share one request,
        // which the count of 1 below confirms.
        auto first = database.select(settings);
        auto second = database.select(areas);
        await(std::move(first));
        await(std::move(second));
        QCOMPARE(calls, 1);
        QCOMPARE(database.filePath(), folder + QStringLiteral("/kestrune_a1.sqlite"));
        QVERIFY(QFile::exists(database.filePath()));
        // WAL mode: the companions sit beside the file while it is open.
        QVERIFY(QFile::exists(database.filePath() + QStringLiteral("-wal")));
    }

    // One signal is expected for each successful write call, whatever the number of statements or
    // rows in it, and none for a read or a failure.
    void changeSignalNamesTheWrittenTables()
    {
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        // Gets the opening over with before the spy is attached, so that creating and seeding the
        // tables cannot be counted.
        await(database.select(settings));
        QSignalSpy spy(&database, &sql::SqlDatabase::tablesChanged);
        // Unpacks the table set from the i-th signal, counting from 0.
        auto tables = [&spy](int i) { return spy.at(i).first().value<QSet<QString>>(); };

        await(database.insert(areas, db::AreasCompanion::insert(u"a1"_qs, u"Hall"_qs)));
        // Matches no row, yet is announced all the same: the signal means that a table was written
        // to, not that its content differs. Listeners must put up with a needless refresh.
        await(database.deleteWhere(areas, areas.id.equals(u"nothing"_qs)));
        // Two tables in one batch give a single signal naming both, including the one whose delete
        // matched nothing.
        sql::Batch batch;
        batch.upsert(settings, setting(u"k"_qs, u"v"_qs));
        batch.deleteWhere(areas, areas.id.equals(u"nothing"_qs));
        await(database.batch(std::move(batch)));
        // For SQL written by hand the caller passes the tables to announce, here as the third
        // argument.
        await(database.customStatement(u"DELETE FROM settings WHERE key = ?"_qs, {u"k"_qs},
                                       {u"settings"_qs}));
        await(database.select(areas));
        // Five calls but four signals: the closing select adds none.
        QCOMPARE(spy.size(), 4);
        QCOMPARE(tables(0), QSet<QString>{u"areas"_qs});
        QCOMPARE(tables(1), QSet<QString>{u"areas"_qs});
        QCOMPARE(tables(2), (QSet<QString>{u"settings"_qs, u"areas"_qs}));
        QCOMPARE(tables(3), QSet<QString>{u"settings"_qs});

        // A failed write announces nothing.
        QVERIFY_THROWS_EXCEPTION(
            sql::SqliteException,
            await(database.insert(areas, db::AreasCompanion::insert(u"a1"_qs, u"Dup"_qs))));
        // The tables named by the caller are not announced when the statement itself fails.
        QVERIFY_THROWS_EXCEPTION(
            sql::SqliteException,
            await(database.customStatement(u"DELETE FROM nowhere"_qs, {}, {u"areas"_qs})));
        QCOMPARE(spy.size(), 4);
    }

    void batchIsAllOrNothing()
    {
        const QString path = freshPath();
        sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
        await(database.insert(areas, db::AreasCompanion::insert(u"a1"_qs, u"Hall"_qs)));
        QSignalSpy spy(&database, &sql::SqlDatabase::tablesChanged);
        sql::Batch batch;
        batch.upsert(settings, setting(u"k1"_qs, u"v1"_qs));
        // No condition means every row. Had this statement stayed in effect, a1 would be gone.
        batch.deleteWhere(areas, std::nullopt);
        batch.insert(areas, db::AreasCompanion::insert(u"a2"_qs, u"Den"_qs));
        // Repeats the key a2, so the fourth and last statement fails after three have succeeded.
        // All three must be undone: the new setting, the emptied table and the first a2.
        batch.insert(areas, db::AreasCompanion::insert(u"a2"_qs, u"Den again"_qs));
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException, await(database.batch(std::move(batch))));
        QCOMPARE(spy.size(), 0);
        RawSqlite raw(path);
        // a1 is back and there is no a2, read through a separate connection that sees committed
        // data only.
        QCOMPARE(raw.rows(u"SELECT id FROM areas"_qs), (QList<QVariantList>{{u"a1"_qs}}));
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM settings WHERE key = 'k1'"_qs).toInt(), 0);

        // A bad record is refused while the batch is built.
        sql::Batch refused;
        // An empty record lacks the required columns. It throws at insert(), where the caller can
        // still tell which record was at fault, and nothing is added.
        QVERIFY_THROWS_EXCEPTION(sql::InvalidDataException,
                                 refused.insert(areas, db::AreasCompanion{}));
        QVERIFY(refused.isEmpty());
    }

    // A statement that fails half-way through a transaction is undone from its own journal,
    // which SQLite keeps in memory when TEMP is in memory (as the console's store had it) and
    // which the process's allocator keeps some blocks of: the rows it changed read as before,
    // the transaction goes on, and the file is sound. A second round gets kept blocks.
    void failedStatementIsUndoneInsideItsTransaction()
    {
        const QString path = freshPath();
        sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
        // Works out each body from its id, so no second copy of the data is needed. For id 1 it is
        // 1500 times char(98), "b", followed by "1"; for id 26 the remainder is 0 and the letter
        // "a". Bodies in capitals do not match, so an update that was not undone lowers the count.
        const QString rowsAsWritten =
            u"SELECT count(*) FROM t WHERE body = printf('%.1500c', char(97 + id % 26)) || id"_qs;
        await(database.run([&](sql::SqlConnection &c) {
            c.execute(u"PRAGMA temp_store = MEMORY"_qs);
            c.execute(
                u"CREATE TABLE t (id INTEGER PRIMARY KEY, k TEXT NOT NULL UNIQUE, body TEXT)"_qs);
            // 300 bodies of about 1500 characters take up some 450 KB, spread over many pages, so
            // undoing the update has to restore far more than one block.
            c.execute(
                u"WITH RECURSIVE s(n) AS (VALUES (1) UNION ALL SELECT n + 1 FROM s WHERE n < 300) "
                "INSERT INTO t (id, k, body) "
                "SELECT n, 'k' || n, printf('%.1500c', char(97 + n % 26)) || n FROM s"_qs);
        }));
        for (int round = 0; round < 2; ++round) {
            // Set by the catch below. Without it, an update that wrongly succeeded could not be
            // told from one that failed.
            bool refused = false;
            const qint64 written = await(database.run([&](sql::SqlConnection &c) {
                return c.transaction([&] {
                    // Every row's page is changed before the last row's key collides.
                    try {
                        // Row 300 asks for the key "k1" that row 1 holds. The UNIQUE conflict
                        // makes SQLite undo this one statement and leave the transaction open.
                        c.execute(u"UPDATE t SET body = upper(body), "
                                  "k = CASE WHEN id = 300 THEN 'k1' ELSE k END"_qs);
                    } catch (const sql::SqliteException &) {
                        // Caught inside the transaction's function. If the exception left it, the
                        // transaction as a whole would fail and the statements below would never
                        // run.
                        refused = true;
                    }
                    // Shows that the transaction still takes writes. Round 0 adds id 1000 with
                    // "after0" and round 1 adds id 1001 with "after1", so the rounds do not
                    // collide.
                    c.execute(u"INSERT INTO t (id, k, body) VALUES (?, ?, 'after')"_qs,
                              {qint64(1000 + round), u"after%1"_qs.arg(round)});
                    // Counted before the commit, so it tests the pages this connection sees after
                    // the undo. The "after" rows do not fit the pattern and are not counted, which
                    // leaves 300.
                    return c.select(rowsAsWritten).first().at(0).integer();
                });
            }));
            QVERIFY(refused);
            QCOMPARE(written, 300);
        }
        RawSqlite raw(path);
        QCOMPARE(raw.scalar(rowsAsWritten).toInt(), 300);
        // The 300 original rows and one from each of the two rounds.
        QCOMPARE(raw.scalar(u"SELECT count(*) FROM t"_qs).toInt(), 302);
        QCOMPARE(raw.scalar(u"PRAGMA integrity_check"_qs).toString(), u"ok"_qs);
    }

    // Tables and present columns that change from one statement to the next: each statement
    // keeps its own text, equal texts are held once, and every table written is named.
    void batchOfMixedStatements()
    {
        const QString path = freshPath();
        sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
        sql::Batch batch;
        batch.insert(areas, db::AreasCompanion::insert(u"a1"_qs, u"Hall"_qs, u"front"_qs));
        batch.upsert(settings, setting(u"k1"_qs, u"v1"_qs));
        batch.insert(areas, db::AreasCompanion::insert(u"a2"_qs, u"Den"_qs));
        batch.insert(areas, db::AreasCompanion::insert(u"a3"_qs, u"Loft"_qs, u"top"_qs));
        batch.upsert(settings, setting(u"k2"_qs, u"v2"_qs));
        QCOMPARE(batch.size(), 5);
        // Tests for one shared buffer, not just equal text: statements 0 and 3 write the same
        // columns of areas, even though others came between them.
        QVERIFY(batch.sqlAt(3).isSharedWith(batch.sqlAt(0)));
        QVERIFY(batch.sqlAt(4).isSharedWith(batch.sqlAt(1)));
        // Without a description the record names fewer columns, so it needs a text of its own.
        QCOMPARE_NE(batch.sqlAt(2), batch.sqlAt(0));
        QCOMPARE(batch.tablesOfFirst(1), (QSet<QString>{u"areas"_qs}));
        QCOMPARE(batch.tables(), (QSet<QString>{u"areas"_qs, u"settings"_qs}));

        QSignalSpy spy(&database, &sql::SqlDatabase::tablesChanged);
        await(database.batch(std::move(batch)));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).first().value<QSet<QString>>(),
                 (QSet<QString>{u"areas"_qs, u"settings"_qs}));
        RawSqlite raw(path);
        // The column left out of a2 reads as NULL; it must not pick up a value from the statement
        // before or after it.
        QCOMPARE(raw.rows(u"SELECT id, description FROM areas ORDER BY id"_qs),
                 (QList<QVariantList>{
                     {u"a1"_qs, u"front"_qs}, {u"a2"_qs, QVariant()}, {u"a3"_qs, u"top"_qs}}));
        QCOMPARE(raw.scalar(u"SELECT group_concat(value) FROM settings WHERE key LIKE 'k%'"_qs),
                 QVariant(u"v1,v2"_qs));

        // A batch moved away is empty and takes statements again.
        QVERIFY(batch.isEmpty());
        batch.insert(areas, db::AreasCompanion::insert(u"a4"_qs, u"Attic"_qs, u"up"_qs));
        // The arguments start with the new record's own, so no value from the moved batch is left
        // in front of them.
        QCOMPARE(batch.statementAt(0).args,
                 (QList<sql::SqlValue>{u"a4"_qs, u"Attic"_qs, u"up"_qs}));
        await(database.batch(std::move(batch)));
        QCOMPARE(raw.scalar(u"SELECT description FROM areas WHERE id = 'a4'"_qs),
                 QVariant(u"up"_qs));
    }

    // A record refused half-way through its values leaves the batch as it was: the statements
    // after it get their own values, and an update's condition values follow its record's.
    void refusedRecordLeavesTheBatchAsItWas()
    {
        const QString path = freshPath();
        sql::SqlDatabase database(sql::DatabaseLocation::file(path), twoTables());
        sql::Batch batch;
        batch.insert(areas, db::AreasCompanion::insert(u"a1"_qs, u"Hall"_qs));
        db::AreasCompanion nameless;
        // The id is valid and the required name is missing, so the refusal comes when the record
        // is already partly read. A leftover "a2" would shift the values of every later statement.
        nameless.id = u"a2"_qs;
        nameless.description = u"no name"_qs;
        QVERIFY_THROWS_EXCEPTION(sql::InvalidDataException, batch.insert(areas, nameless));
        db::AreasCompanion described;
        described.description = u"front"_qs;
        // Its arguments are the new description "front" and then the condition's "a1", the order
        // in which SET and WHERE use them.
        batch.update(areas, described, areas.id.equals(u"a1"_qs));
        // Sets no column and is dropped, so three statements remain of the five calls: an insert,
        // an update and an insert.
        batch.update(areas, db::AreasCompanion{}, areas.id.equals(u"a1"_qs));
        batch.insert(areas, db::AreasCompanion::insert(u"a3"_qs, u"Den"_qs, u"top"_qs));
        QCOMPARE(batch.size(), 3);
        QCOMPARE(batch.statementAt(1).args, (QList<sql::SqlValue>{u"front"_qs, u"a1"_qs}));

        await(database.batch(std::move(batch)));
        RawSqlite raw(path);
        QCOMPARE(raw.rows(u"SELECT id, name, description FROM areas ORDER BY id"_qs),
                 (QList<QVariantList>{{u"a1"_qs, u"Hall"_qs, u"front"_qs},
                                      {u"a3"_qs, u"Den"_qs, u"top"_qs}}));
    }

    // selectOne allows no row or one. Several rows are an error instead of a silent pick of the
    // first, so it belongs on conditions that are unique.
    void selectOneOfSeveralRowsFails()
    {
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        await(database.insert(areas, db::AreasCompanion::insert(u"a1"_qs, u"Hall"_qs)));
        await(database.insert(areas, db::AreasCompanion::insert(u"a2"_qs, u"Hall"_qs)));
        try {
            await(database.selectOne(areas, {.where = areas.name.equals(u"Hall"_qs)}));
            QFAIL("two rows gave one");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("Too many elements"));
        }
        // No match is an empty result, not an exception.
        QVERIFY(!await(database.selectOne(areas, {.where = areas.name.equals(u"Den"_qs)})));
        // By descending id the rows are a2, a1. The offset skips a2 and the limit takes a1.
        const auto limited =
            await(database.select(areas, {.orderBy = {areas.id.desc()}, .limit = 1, .offset = 1}));
        QCOMPARE(limited, (QList<db::Area>{{u"a1"_qs, u"Hall"_qs, std::nullopt}}));
    }

    void selectMappedMapsOnTheWorker()
    {
        // The rows in order, each mapped off the caller's thread (a mapping that parses must not
        // hold the UI thread).
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        await(database.insert(areas, db::AreasCompanion::insert(u"a1"_qs, u"Hall"_qs)));
        await(database.insert(areas, db::AreasCompanion::insert(u"a2"_qs, u"Den"_qs)));
        QThread *caller = QThread::currentThread();
        // The mapping returns the name together with whether it ran off the caller's thread, so
        // order and thread are checked in one comparison. It runs on the worker and must not touch
        // objects of the calling thread.
        const auto mapped = await(database.selectMapped(
            areas, {.orderBy = {areas.id.desc()}}, [caller](const db::Area &row) {
                return std::pair(row.name, QThread::currentThread() != caller);
            }));
        QCOMPARE(mapped, (QList<std::pair<QString, bool>>{{u"Den"_qs, true}, {u"Hall"_qs, true}}));
    }

    // Another process holds the file for a moment: opening waits for it instead of failing
    // at once with "database is locked".
    void openingWaitsForABrieflyLockedFile()
    {
        const QString path = freshPath();
        // With a rollback journal an exclusive transaction shuts out readers too. In WAL mode they
        // could read past it, and the opener might not have to wait.
        test::writeFixture(path, u"PRAGMA journal_mode = DELETE; CREATE TABLE t (x INTEGER);"_qs);
        std::atomic<bool> locked = false;
        std::atomic<bool> opening = false;
        // The thread uses the path and both flags by reference, so it has to be joined before they
        // go out of scope.
        std::thread holder([&path, &locked, &opening] {
            test::RawSqlite other(path);
            other.exec(u"BEGIN EXCLUSIVE; INSERT INTO t VALUES (1);"_qs);
            locked = true;
            while (!opening)
                std::this_thread::yield();
            // The lock outlives the opener's first try: SQLite's busy wait has no clock of ours.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            other.exec(u"COMMIT;"_qs);
        });
        // Opening before the lock is really held would succeed at once and prove nothing.
        while (!locked)
            std::this_thread::yield();
        QString failure;
        // Set right before the attempt, so that the holder's 400 ms start at about the same time
        // as the opening.
        opening = true;
        try {
            auto connection = sql::SqlConnection::open(path);
            QCOMPARE(connection->select(u"SELECT count(*) FROM t"_qs).size(), 1);
        } catch (const std::exception &error) {
            // Kept for later so that an exception from the opening still leads to the join;
            // destroying a std::thread that is still joinable ends the process.
            failure = QString::fromUtf8(error.what());
        }
        holder.join();
        QCOMPARE(failure, QString());
    }

    // A reader given the columns it reads hears of an update only where one of them changed or
    // the row moved; of inserts and deletes always, a row that REPLACE removed among them.
    void rowChangesOfWatchedColumns_data()
    {
        // The rows start from three records: 1 Door, 2 Lamp and 3 Fan, all "off". Only the name is
        // watched, and each expected list holds the row ids to be reported.
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QList<qint64>>("rows");
        QTest::newRow("other column") << u"UPDATE t SET state = 'on'"_qs << QList<qint64>{};
        QTest::newRow("same text written")
            << u"UPDATE t SET name = name, state = 'on'"_qs << QList<qint64>{};
        QTest::newRow("upsert, state only")
            << u"INSERT INTO t VALUES (1, 'Door', 'on') ON CONFLICT (id) DO UPDATE SET "
               "name = excluded.name, state = excluded.state"_qs
            << QList<qint64>{};
        QTest::newRow("upsert, renamed")
            << u"INSERT INTO t VALUES (1, 'Gate', 'on') ON CONFLICT (id) DO UPDATE SET "
               "name = excluded.name, state = excluded.state"_qs
            << QList<qint64>{1};
        QTest::newRow("renamed") << u"UPDATE t SET name = 'Gate' WHERE id = 2"_qs
                                 << QList<qint64>{2};
        // Names are compared exactly, so Door to door is a change.
        QTest::newRow("case only")
            << u"UPDATE t SET name = 'door' WHERE id = 1"_qs << QList<qint64>{1};
        QTest::newRow("text to null")
            << u"UPDATE t SET name = NULL WHERE id = 3"_qs << QList<qint64>{3};
        // A new id counts as a change at both places: a reader has to drop row 1 and fetch row 9.
        QTest::newRow("moved") << u"UPDATE t SET id = 9 WHERE id = 1"_qs << QList<qint64>{1, 9};
        QTest::newRow("inserted") << u"INSERT INTO t VALUES (5, 'Lamp 2', 'off')"_qs
                                  << QList<qint64>{5};
        QTest::newRow("deleted") << u"DELETE FROM t WHERE id = 2"_qs << QList<qint64>{2};
        // SQLite can empty a table without visiting its rows, so this checks that they are still
        // reported one by one.
        QTest::newRow("all deleted") << u"DELETE FROM t"_qs << QList<qint64>{1, 2, 3};
        // Row 4 brings the name Door, which is UNIQUE and held by row 1. REPLACE removes row 1 to
        // make room, so both ids must be reported.
        QTest::newRow("replaced") << u"INSERT OR REPLACE INTO t VALUES (4, 'Door', 'on')"_qs
                                  << QList<qint64>{1, 4};
    }

    void rowChangesOfWatchedColumns()
    {
#ifndef KESTRUNE_SQLITE_PREUPDATE_HOOK
        QSKIP("SQLite built without its pre-update hook: every update counts");
#endif
        QFETCH(QString, statement);
        QFETCH(QList<qint64>, rows);
        // Everything happens in one job, so the table, the watch and the statement share one
        // connection and no other job can come between them.
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        const auto [first, changes] = await(database.run([statement](sql::SqlConnection &c) {
            c.execute(u"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT UNIQUE, state TEXT)"_qs);
            c.execute(u"INSERT INTO t VALUES (1, 'Door', 'off'), (2, 'Lamp', 'off'), "
                      "(3, 'Fan', 'off')"_qs);
            // Registered under the reader's name after the rows are inserted, with the list of
            // columns that matter for each table.
            sql::watchRowChanges(c, u"reader"_qs, {u"t"_qs}, {{u"t"_qs, {u"name"_qs}}});
            // Taking the changes also clears them. The first take reports "everything", so it has
            // to be out of the way before the statement runs for the second to list single rows.
            const sql::RowChanges taken = sql::takeRowChanges(c, u"reader"_qs, u"t"_qs);
            c.execute(statement);
            return std::pair{taken, sql::takeRowChanges(c, u"reader"_qs, u"t"_qs)};
        }));
        QVERIFY(first.everything); // a reader's first take
        QVERIFY(!changes.everything);
        // Compared as lists, so the expected ids are given in the order in which the set runs
        // through them.
        QCOMPARE(QList<qint64>(changes.rowids.begin(), changes.rowids.end()), rows);
    }

    // A read a user waits for goes ahead of the jobs queued before it.
    void interactiveReadsGoAheadOfQueuedJobs()
    {
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        // Two semaphores, for two directions: `started` tells the test that the worker is busy,
        // `held` keeps it busy until the queue is filled.
        auto started = std::make_shared<QSemaphore>();
        auto held = std::make_shared<QSemaphore>();
        // Only touched by the jobs, one at a time on the worker.
        auto order = std::make_shared<QStringList>();
        auto holding = database.run([=](sql::SqlConnection &) {
            started->release();
            held->acquire();
            order->append(u"holding"_qs);
        });
        // Without this wait the holding job might still be queued itself, and the interactive read
        // could pass it as well.
        started->acquire();
        auto first = database.run([order](sql::SqlConnection &) { order->append(u"bulk 1"_qs); });
        auto second = database.run([order](sql::SqlConnection &) { order->append(u"bulk 2"_qs); });
        auto read =
            database.runInteractive([order](sql::SqlConnection &) { order->append(u"read"_qs); });
        // All three jobs are queued by now. The read was added last and must run first, while the
        // bulk jobs keep their own order.
        held->release();
        await(std::move(holding));
        await(std::move(first));
        await(std::move(second));
        await(std::move(read));
        // Safe to read from here because every job that appends to the list has been awaited.
        QCOMPARE(*order, (QStringList{u"holding"_qs, u"read"_qs, u"bulk 1"_qs, u"bulk 2"_qs}));
    }

    // A long job lets the waiting reads run where it says, inside its transaction: they see
    // what it wrote so far, one after another (never one inside another), and a read's failure
    // is its caller's alone. Ordinary jobs still wait for its end.
    void longJobLetsWaitingReadsPass()
    {
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        // `started` reports that the transaction is under way with a row written; `queued` holds
        // it there until the test has lined up the other jobs.
        auto started = std::make_shared<QSemaphore>();
        auto queued = std::make_shared<QSemaphore>();
        auto order = std::make_shared<QStringList>();
        auto longJob = database.run([=](sql::SqlConnection &c) {
            c.transaction([&] {
                c.execute(u"INSERT INTO settings (key, value) VALUES ('half', 'written')"_qs);
                started->release();
                queued->acquire();
                // Runs the waiting interactive reads here, on the same connection, before going
                // on. That is why they see the row that is not yet committed.
                c.passWaitingReads();
                order->append(u"long job ends"_qs);
            });
        });
        started->acquire();
        auto bulk = database.run([order](sql::SqlConnection &) { order->append(u"bulk"_qs); });
        auto read = database.runInteractive([order](sql::SqlConnection &c) {
            // A read that offers to let others pass must not start them. If it did, "next" would
            // be noted before "read sees written".
            c.passWaitingReads();
            order->append(u"read sees "_qs +
                          c.select(u"SELECT value FROM settings WHERE key = 'half'"_qs)
                              .value(0)
                              .at(0)
                              .text());
        });
        // Queued between two good reads: its exception must neither stop "next" nor reach the long
        // job, whose transaction would then be rolled back.
        auto failing = database.runInteractive(
            [](sql::SqlConnection &c) { c.select(u"SELECT * FROM nowhere"_qs); });
        auto next =
            database.runInteractive([order](sql::SqlConnection &) { order->append(u"next"_qs); });
        queued->release();
        await(std::move(longJob));
        await(std::move(bulk));
        await(std::move(read));
        await(std::move(next));
        QVERIFY_THROWS_EXCEPTION(sql::SqliteException, await(std::move(failing)));
        // The bulk job was queued before the reads and still comes last, since only interactive
        // jobs may pass.
        QCOMPARE(*order, (QStringList{u"read sees written"_qs, u"next"_qs, u"long job ends"_qs,
                                      u"bulk"_qs}));
        // The row is still there after the transaction, so the failed read did not undo it.
        QCOMPARE(await(database.customSelect(u"SELECT value FROM settings WHERE key = 'half'"_qs))
                     .value(0)
                     .at(0)
                     .text(),
                 u"written"_qs);
    }

    void closeRunsQueuedJobsThenRefuses()
    {
        sql::SqlDatabase database(sql::DatabaseLocation::file(freshPath()), twoTables());
        // Not awaited before close() is called, so the write may still be queued at that point. It
        // has to finish, not fail.
        auto write = database.upsert(settings, setting(u"k"_qs, u"v"_qs));
        auto closing = database.close();
        await(std::move(write));
        await(std::move(closing));
        QVERIFY(database.isClosed());
        try {
            // Issued after the closing is done, it is refused with a StateError; the database does
            // not quietly open again.
            await(database.select(settings));
            QFAIL("a closed database answered");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("The database is closed"));
        }
    }
};

// The moc file is included after the class because Q_OBJECT is used in a source file, and the
// generated code needs the full class definition.
KESTRUNE_TEST(TestSqlLayer)
#include "tst_sql_layer.moc"
