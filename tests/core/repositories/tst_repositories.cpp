/*
 * Runs the settings, resource, provider, alert, event, area and favorite repositories against a
 * real SQLite file in a temporary folder. The builders at the top make models from an id and a few
 * arguments, so that a test spells out just the fields it is about. A test then writes through a
 * repository, waits for each task with await, and checks the result through the repository and,
 * where that could hide a leftover row, through raw SQL. The resource tests are the largest group,
 * since that repository keeps its lists between reads and they must stay in step with the store.
 * The last test takes its repositories from a container instead and checks that they follow the
 * active user.
 */
#include "core/common/errors.h"
#include "core/repositories/repository_providers.h"

#include "await.h"
#include "repository_fixture.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QTest>

using namespace kestrune;
using test::await;

namespace {

// The external id follows from the id, so "r1" gets "ext-r1" and two resources with different ids
// do not clash unless a test sets externalId by hand. The two dates differ by a day, so that
// exchanging them would show in a comparison.
ResourceModel resource(const QString &id, const QString &provider, const QString &context,
                       QStringList capabilities = {})
{
    ResourceModel r;
    r.id = id;
    r.providerId = provider;
    r.externalId = QStringLiteral("ext-") + id;
    r.contextId = context;
    r.name = QStringLiteral("Resource ") + id;
    r.type = QStringLiteral("sensor");
    r.capabilities = std::move(capabilities);
    r.createdAt = DateTime::utc(2026, 1, 1);
    r.updatedAt = DateTime::utc(2026, 1, 2);
    return r;
}

// Just providerDeleteCascades stores providers. The other tests use ids such as "p1" with no
// provider row behind them, and their writes must still be accepted.
ProviderModel provider(const QString &id)
{
    ProviderModel p;
    p.id = id;
    p.name = QStringLiteral("Provider ") + id;
    p.type = QStringLiteral("home_assistant");
    p.status = ProviderStatus::connected;
    p.createdAt = DateTime::utc(2026, 1, 1);
    p.updatedAt = DateTime::utc(2026, 1, 1);
    return p;
}

// A higher day in March 2026 means a newer alert, which is how tests control the order. Severity
// and status keep the model's defaults unless the test sets them.
AlertModel alert(const QString &id, const QString &provider, const QString &context, int day)
{
    AlertModel a;
    a.id = id;
    a.providerId = provider;
    a.contextId = context;
    a.title = QStringLiteral("Alert ") + id;
    a.createdAt = DateTime::utc(2026, 3, day);
    a.updatedAt = a.createdAt;
    return a;
}

// The day goes into both the time and the data, so events made for different days differ in
// content as well as in order. The context is fixed because no test here selects events by it.
EventModel eventAt(const QString &id, const QString &provider, const QString &resource, int day)
{
    EventModel e;
    e.id = id;
    e.contextId = QStringLiteral("personal");
    e.providerId = provider;
    e.resourceId = resource;
    e.type = QStringLiteral("state.changed");
    e.data = Json{{"n", day}};
    e.createdAt = DateTime::utc(2026, 3, day);
    return e;
}

// Keeps the order of the list: tests about ordering compare the result as it is, the others sort
// it first.
QStringList ids(const auto &models)
{
    QStringList out;
    for (const auto &m : models)
        out.append(m.id);
    return out;
}

} // namespace

// Qt Test calls each private slot as a test, and a slot named with the suffix _data supplies the
// rows for the one it is named after. The class has no fields: a test builds its own store, so
// tests can run alone or in any order.
class RepositoriesTest : public QObject
{
    Q_OBJECT

private slots:
    void settingsGiveNoneThenTheLastValue()
    {
        test::DatabaseFixture f;
        SqlSettingsRepository settings(f.db);
        // A key that was never set must read as no value, which callers can tell apart from an
        // empty string.
        QCOMPARE(await(settings.get(QStringLiteral("runtime.url"))), std::nullopt);
        await(settings.set(QStringLiteral("runtime.url"), QStringLiteral("http://127.0.0.1:1")));
        await(settings.set(QStringLiteral("runtime.url"), QStringLiteral("http://127.0.0.1:2")));
        QCOMPARE(await(settings.get(QStringLiteral("runtime.url"))),
                 std::optional<QString>(QStringLiteral("http://127.0.0.1:2")));
        // The second set has to overwrite the stored row. Reading the value alone would not reveal
        // a stale second row for the same key.
        QCOMPARE(f.count(QStringLiteral("settings")), 1);
    }

    // An absent filter means no restriction, and two filters must both hold. With r1 in p1/work,
    // r2 in p1/personal and r3 in p2/work, filtering by p1 gives r1 and r2, by work r1 and r3, and
    // by both just r1.
    void resourceFilters_data()
    {
        QTest::addColumn<std::optional<QString>>("providerId");
        QTest::addColumn<std::optional<QString>>("contextId");
        QTest::addColumn<QStringList>("expected");
        const auto p1 = std::optional<QString>(QStringLiteral("p1"));
        const auto work = std::optional<QString>(QStringLiteral("work"));
        const std::optional<QString> none;
        QTest::newRow("neither") << none << none << QStringList{"r1", "r2", "r3"};
        QTest::newRow("provider") << p1 << none << QStringList{"r1", "r2"};
        QTest::newRow("context") << none << work << QStringList{"r1", "r3"};
        QTest::newRow("both") << p1 << work << QStringList{"r1"};
    }

    void resourceFilters()
    {
        QFETCH(std::optional<QString>, providerId);
        QFETCH(std::optional<QString>, contextId);
        QFETCH(QStringList, expected);
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        await(resources.upsert(resource("r1", "p1", "work", {"switch.on"})));
        await(resources.upsert(resource("r2", "p1", "personal")));
        await(resources.upsert(resource("r3", "p2", "work")));

        // Sorted before comparing, because the test is about which resources are found and not
        // about their order.
        QStringList found = ids(await(resources.getAll(providerId, contextId)));
        found.sort();
        QCOMPARE(found, expected);
    }

    void resourceRoundTripAndCapabilityReplacement()
    {
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        ResourceModel r = resource("r1", "p1", "work", {"switch.on", "switch.off"});
        r.metadata = Json{{"room", "hall"}};
        await(resources.upsert(r));
        const std::optional<ResourceModel> stored = await(resources.getById("r1"));
        QVERIFY(stored);
        QCOMPARE(stored->name, r.name);
        // Natural order: no order is promised.
        QStringList capabilities = stored->capabilities;
        capabilities.sort();
        QCOMPARE(capabilities, (QStringList{"switch.off", "switch.on"}));
        // Compared as dumped text, so the metadata must come back with the same content after
        // being stored.
        QCOMPARE(stored->metadata.dump(), r.metadata.dump());

        // An upsert replaces the whole set of capabilities instead of merging it: two rows go and
        // one comes, so the table must hold 1 row and not 3.
        r.capabilities = {"camera.stream"};
        await(resources.upsert(r));
        QCOMPARE(await(resources.getById("r1"))->capabilities, QStringList{"camera.stream"});
        QCOMPARE(f.count("capabilities"), 1);
        QCOMPARE(await(resources.getById("missing")), std::nullopt);
    }

    // Tries the refused write both ways: over the stored r1 and as the new r2. The attempt on r1
    // also changes its provider and context, so a write undone by half would show in the resources
    // table as well as in the capabilities.
    void resourceWithRepeatedCapabilityChangesNothing()
    {
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        await(resources.upsert(resource("r1", "p1", "work", {"x"})));
        // Sorting by the first two columns makes the dump independent of the order in which SQLite
        // happens to return the rows.
        const auto dump = [&f] {
            return f.rows(QStringLiteral("SELECT * FROM resources ORDER BY id")) +
                   f.rows(QStringLiteral("SELECT * FROM capabilities ORDER BY 1, 2"));
        };
        const auto before = dump();
        // The resource with its capabilities is one write: a refused copy undoes all of it.
        QVERIFY_THROWS_EXCEPTION(
            std::exception, await(resources.upsert(resource("r1", "p2", "home", {"a", "b", "a"}))));
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 await(resources.upsert(resource("r2", "p1", "work", {"c", "c"}))));
        QCOMPARE(dump(), before);
    }

    // The list written in one transaction must leave exactly what upserting each resource in
    // turn leaves, a failure part way included.
    void resourceUpsertAllMatchesUpsertsInTurn_data()
    {
        QTest::addColumn<QList<ResourceModel>>("list");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("announces");
        // Claims the external id "ext-r0" for r2, while the test stores r0 under that same id and
        // provider before it uses the list.
        ResourceModel heldExternalId = resource("r2", "p1", "work", {"c"});
        heldExternalId.externalId = QStringLiteral("ext-r0");
        QTest::newRow("all written")
            << QList<ResourceModel>{resource("r0", "p1", "work", {"a"}),
                                    resource("r1", "p2", "home", {"b", "c"})}
            << false << true;
        // Failing and announcing are separate expectations: r1 is written, r2 is refused for its
        // second "b", and r3 is never reached. The write of r1 stays, so it has to be announced
        // although the call throws.
        QTest::newRow("repeated capability")
            << QList<ResourceModel>{resource("r1", "p1", "work", {"a"}),
                                    resource("r2", "p1", "work", {"b", "c", "b"}),
                                    resource("r3", "p1", "work", {"d"})}
            << true << true;
        QTest::newRow("held external id")
            << QList<ResourceModel>{resource("r1", "p1", "work", {"a"}), heldExternalId,
                                    resource("r3", "p1", "work", {"d"})}
            << true << true;
        // The single entry is refused, so nothing was written and nothing may be announced.
        QTest::newRow("first fails") << QList<ResourceModel>{heldExternalId} << true << false;
        QTest::newRow("empty") << QList<ResourceModel>{} << false << false;
    }

    // Uses two stores with the same starting content. The first receives the list one upsert at a
    // time and serves as the reference; the second receives it through upsertAll, and the dumps of
    // both must be equal.
    void resourceUpsertAllMatchesUpsertsInTurn()
    {
        QFETCH(QList<ResourceModel>, list);
        QFETCH(bool, fails);
        QFETCH(bool, announces);
        // Each store starts with r0 holding capability x, which the lists replace.
        const auto dump = [](test::DatabaseFixture &f) {
            return f.rows(QStringLiteral("SELECT * FROM resources ORDER BY id")) +
                   f.rows(QStringLiteral("SELECT * FROM capabilities ORDER BY 1, 2"));
        };

        test::DatabaseFixture inTurn;
        SqlResourceRepository one(inTurn.db);
        await(one.upsert(resource("r0", "p1", "work", {"x"})));
        bool failedInTurn = false;
        // Stops at the first failure, since upsertAll must not write the entries after a refused
        // one either.
        for (const ResourceModel &r : list) {
            try {
                await(one.upsert(r));
            } catch (const std::exception &) {
                failedInTurn = true;
                break;
            }
        }
        // Checks the expectation on the reference store first, because the same flag decides below
        // whether upsertAll has to throw.
        QCOMPARE(failedInTurn, fails);

        test::DatabaseFixture together;
        SqlResourceRepository all(together.db);
        await(all.upsert(resource("r0", "p1", "work", {"x"})));
        // Connected after r0 has been written, so that the list holds the announcements of
        // upsertAll and not those of the preparation.
        QList<QSet<QString>> announced;
        QObject::connect(together.db.get(), &sql::SqlDatabase::tablesChanged,
                         [&announced](const QSet<QString> &tables) { announced.append(tables); });
        if (fails)
            QVERIFY_THROWS_EXCEPTION(std::exception, await(all.upsertAll(list)));
        else
            await(all.upsertAll(list));

        QCOMPARE(dump(together), dump(inTurn));
        // One announcement for the list, and none when nothing was written.
        QList<QSet<QString>> expected;
        if (announces)
            expected.append(QSet<QString>{"resources", "capabilities"});
        QCOMPARE(announced, expected);
    }

    // A pull gives every resource its own clock as times: a resource that changes in nothing
    // else keeps its row (times included) and its capability rows; any other change is written.
    void resourceUpsertAllLeavesUnchangedRowsAlone()
    {
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        await(resources.upsertAll({resource("r1", "p1", "work", {"a", "b"}),
                                   resource("r2", "p1", "work", {"a"}),
                                   resource("r3", "p1", "work", {"a"})}));
        // The rowid is part of the result because deleting the names and inserting them again
        // would otherwise look the same: SQLite normally gives a new row an id above the largest
        // one in use. The "?" is replaced in the text below, as the fixture's rows() takes no
        // arguments to bind.
        const QString capabilitiesSql =
            QStringLiteral("SELECT rowid, resource_id, capability_name FROM capabilities "
                           "WHERE resource_id = ? ORDER BY rowid");
        const QStringList r1Before = f.rows("SELECT * FROM resources WHERE id = 'r1'");
        const QStringList r1CapabilitiesBefore =
            f.rows(QString(capabilitiesSql).replace("?", "'r1'"));

        // Moves both times to 1 March and leaves the rest alone, as a later pull of the same
        // resource would.
        const auto later = [](ResourceModel r) {
            r.createdAt = DateTime::utc(2026, 3, 1);
            r.updatedAt = DateTime::utc(2026, 3, 1);
            return r;
        };
        ResourceModel renamed = later(resource("r2", "p1", "work", {"a"}));
        renamed.name = QStringLiteral("Renamed");
        // One list covers three cases: r1 differs just in its times, r2 also in its name, and r3
        // in the order of its capabilities.
        await(resources.upsertAll({later(resource("r1", "p1", "work", {"a", "b"})), renamed,
                                   later(resource("r3", "p1", "work", {"b", "a"}))}));

        QCOMPARE(f.rows("SELECT * FROM resources WHERE id = 'r1'"), r1Before);
        QCOMPARE(f.rows(QString(capabilitiesSql).replace("?", "'r1'")), r1CapabilitiesBefore);
        const std::optional<ResourceModel> r2 = await(resources.getById("r2"));
        QCOMPARE(r2->name, QStringLiteral("Renamed"));
        // Once something else has changed, the new times are stored with it. Only r1, with no
        // other change, keeps its old ones.
        QCOMPARE(r2->updatedAt, DateTime::utc(2026, 3, 1));
        // The same names in another order are another list: written again, in the new order.
        QCOMPARE(f.rows(QStringLiteral("SELECT capability_name FROM capabilities WHERE "
                                       "resource_id = 'r3' ORDER BY rowid")),
                 (QStringList{"b", "a"}));
    }

    // getAll keeps its lists between reads: every way of writing resources or their
    // capabilities must be seen by the next read.
    void resourceListsFollowEveryWrite_data()
    {
        // The write column is a label that the test maps to an action; the other two hold the
        // expected lists, written as "id:capabilities". Each row starts from r1 in work with
        // capability a and r2 in personal with none, so "r2:" means that r2 is there without
        // capabilities.
        QTest::addColumn<QString>("write");
        QTest::addColumn<QStringList>("all");
        QTest::addColumn<QStringList>("work");
        QTest::newRow("new resource")
            << "upsert r3" << QStringList{"r1:a", "r2:", "r3:"} << QStringList{"r1:a", "r3:"};
        QTest::newRow("capabilities")
            << "capabilities of r1" << QStringList{"r1:b,c", "r2:"} << QStringList{"r1:b,c"};
        QTest::newRow("moved to a context")
            << "r2 to work" << QStringList{"r1:a", "r2:"} << QStringList{"r1:a", "r2:"};
        QTest::newRow("list") << "upsertAll" << QStringList{"r1:a", "r2:", "r4:x"}
                              << QStringList{"r1:a", "r4:x"};
        QTest::newRow("removed") << "remove r1" << QStringList{"r2:"} << QStringList{};
        QTest::newRow("capabilities dropped")
            << "no capabilities for r1" << QStringList{"r1:", "r2:"} << QStringList{"r1:"};
        // The removed row's id is taken by the next insert: both resources change.
        QTest::newRow("row id reused")
            << "remove r2, upsert r6" << QStringList{"r1:a", "r6:z"} << QStringList{"r1:a", "r6:z"};
        QTest::newRow("statement of another kind")
            << "raw update of r2" << QStringList{"r1:a", "r2:"} << QStringList{"r1:a", "r2:"};
        QTest::newRow("pull") << "pull writer" << QStringList{"r5:y"} << QStringList{"r5:y"};
        // As a second console window on the same store would.
        QTest::newRow("another connection")
            << "r1 to personal elsewhere" << QStringList{"r1:a", "r2:"} << QStringList{};
    }

    // Reads both lists, performs one write, and reads both again through the same repository
    // object. A new way of writing needs a row in the data and a branch here with the same label.
    void resourceListsFollowEveryWrite()
    {
        QFETCH(QString, write);
        QFETCH(QStringList, all);
        QFETCH(QStringList, work);
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        await(resources.upsert(resource("r1", "p1", "work", {"a"})));
        await(resources.upsert(resource("r2", "p1", "personal")));
        // The resources are sorted but their capabilities are not, so "r1:b,c" also requires the
        // capabilities in the order they were given.
        const auto shown = [&resources](std::optional<QString> context) {
            QStringList rows;
            for (const ResourceModel &r : await(resources.getAll(std::nullopt, context)))
                rows << r.id + QLatin1Char(':') + r.capabilities.join(QLatin1Char(','));
            rows.sort();
            return rows;
        };
        const std::optional<QString> workContext(QStringLiteral("work"));
        // These reads are part of the test: they make the repository build both lists before the
        // write. Without them the reads at the end would be the first ones and could not be out of
        // date.
        QCOMPARE(shown(std::nullopt), (QStringList{"r1:a", "r2:"}));
        QCOMPARE(shown(workContext), QStringList{"r1:a"});

        if (write == "upsert r3") {
            await(resources.upsert(resource("r3", "p2", "work")));
        } else if (write == "capabilities of r1") {
            await(resources.upsert(resource("r1", "p1", "work", {"b", "c"})));
        } else if (write == "r2 to work") {
            await(resources.upsert(resource("r2", "p1", "work")));
        } else if (write == "upsertAll") {
            // Resources that are not in the list stay: r1 and r2 are still expected next to r4,
            // unlike after the pull writer below.
            await(resources.upsertAll({resource("r4", "p1", "work", {"x"})}));
        } else if (write == "remove r1") {
            await(resources.remove(QStringLiteral("r1")));
        } else if (write == "no capabilities for r1") {
            await(resources.upsert(resource("r1", "p1", "work")));
        } else if (write == "remove r2, upsert r6") {
            await(resources.remove(QStringLiteral("r2")));
            await(resources.upsert(resource("r6", "p1", "work", {"z"})));
        } else if (write == "raw update of r2") {
            // Sent without the set of changed tables that other tests pass as the third argument,
            // so the kept lists have to notice the change without being told of it.
            await(f.db->customStatement(
                QStringLiteral("UPDATE resources SET context_id = 'work' WHERE id = 'r2'")));
        } else if (write == "pull writer") {
            // Taken as a pointer because the job captures it by value. It stays valid, since the
            // fixture outlives the awaited job.
            const AppDatabaseTables *tables = &f.db->tables();
            await(f.db->run([tables](sql::SqlConnection &c) {
                ResourcePullWriter writer(c, *tables);
                writer.write(resource("r5", "p1", "work", {"y"}), TextDigest::of("r5"));
                // Deletes the resources this writer was not given. Only r5 was written, so r1 and
                // r2 go and r5 alone is expected.
                writer.removeOthers();
            }));
        } else if (write == "r1 to personal elsewhere") {
            // Opens the same file name as the fixture does. The change does not pass through f.db,
            // so the repository must find it in the store itself. The second database is closed
            // before the lists are read again.
            AppDatabase other{sql::DatabaseLocation::file(f.dir.filePath("kestrune_test.sqlite"))};
            await(other.customStatement(
                QStringLiteral("UPDATE resources SET context_id = 'personal' WHERE id = 'r1'")));
            await(other.close());
        }
        QCOMPARE(shown(std::nullopt), all);
        QCOMPARE(shown(workContext), work);
    }

    // A write of one resource changes that resource in the kept list: the others are neither
    // read nor decoded again, and a list nobody else holds is changed where it is.
    void resourceListIsPatchedByTheRowsWritten()
    {
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        QList<ResourceModel> many;
        for (int i = 0; i < 50; ++i)
            many << resource(QStringLiteral("r%1").arg(i), "p1", "work", {"a"});
        await(resources.upsertAll(many));
        // The first read fills the repository's list. QList shares its buffer between copies, so
        // the address of the elements tells whether a later read returns the same buffer or a new
        // one.
        QList<ResourceModel> first = await(resources.getAll());
        QCOMPARE(first.size(), 50);
        const ResourceModel *kept = first.constData();
        // Gives up this holder's share. While it lasted, changing the list would force a copy and
        // the address check below would fail.
        first = {};

        ResourceModel renamed = many.at(7);
        renamed.name = QStringLiteral("Renamed");
        renamed.metadata = Json::object({{"room", "hall"}});
        await(resources.upsert(renamed));
        const QList<ResourceModel> second = await(resources.getAll());
        // The same address means that r7 was changed in place: the list was neither built anew nor
        // copied for a single written row.
        QCOMPARE(second.constData(), kept);
        QCOMPARE(second.size(), 50);
        const auto found = std::find_if(second.cbegin(), second.cend(),
                                        [](const ResourceModel &r) { return r.id == "r7"; });
        QVERIFY(found != second.cend());
        // Compares the whole model, so the new metadata must have reached the list along with the
        // name.
        QCOMPARE(*found, renamed);

        // A list still held elsewhere is left as it was for its holder.
        renamed.name = QStringLiteral("Again");
        // This time second still holds the list, so the repository has to change a copy of its
        // own.
        await(resources.upsert(renamed));
        const QList<ResourceModel> third = await(resources.getAll());
        // As second is still alive, its buffer cannot have been freed and handed out again, so
        // different addresses do mean two lists. The two names below show the same from the
        // content: the old holder keeps "Renamed" and the new read has "Again".
        QVERIFY(third.constData() != second.constData());
        QCOMPARE(std::find_if(second.cbegin(), second.cend(),
                              [](const ResourceModel &r) { return r.id == "r7"; })
                     ->name,
                 QStringLiteral("Renamed"));
        QCOMPARE(std::find_if(third.cbegin(), third.cend(),
                              [](const ResourceModel &r) { return r.id == "r7"; })
                     ->name,
                 QStringLiteral("Again"));
    }

    void resourceReadAndWriteInFlightTogether_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("read issued first") << true;
        QTest::newRow("write issued first") << false;
    }

    // Guards against a list that was read before the write but kept after it: the repository would
    // then go on returning r1 alone.
    void resourceReadAndWriteInFlightTogether()
    {
        QFETCH(bool, readFirst);
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        await(resources.upsert(resource("r1", "p1", "work")));
        // Both in flight at once; whichever the worker runs first, the next read has r2.
        std::optional<QCoro::Task<QList<ResourceModel>>> reading;
        // The tasks sit in optionals so that they can be started in either order and both stay
        // alive until they are awaited.
        std::optional<QCoro::Task<>> writing;
        if (readFirst)
            reading.emplace(resources.getAll());
        writing.emplace(resources.upsert(resource("r2", "p1", "work")));
        if (!readFirst)
            reading.emplace(resources.getAll());
        // The result of this read is not checked, because it may rightly hold r1 alone or both
        // resources, depending on which job ran first. Only the read after both have finished has
        // a fixed answer.
        await(std::move(*reading));
        await(std::move(*writing));
        QStringList found = ids(await(resources.getAll()));
        found.sort();
        QCOMPARE(found, (QStringList{"r1", "r2"}));
    }

    void resourcesByIds()
    {
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        QList<ResourceModel> many;
        QStringList manyIds;
        // More ids than one statement is given.
        for (int i = 0; i < 1200; ++i) {
            // Everything follows from the number, so a row matched with another one's data is
            // detected: m7 is in work with c7 and d, m8 in personal with c8 and d.
            many << resource(QStringLiteral("m%1").arg(i), "p1", i % 2 ? "work" : "personal",
                             {QStringLiteral("c%1").arg(i), QStringLiteral("d")});
            manyIds << many.last().id;
        }
        await(resources.upsertAll(many));
        await(resources.upsert(resource("r1", "p2", "work", {"b", "a"})));

        // Asks for r1 twice and for an id that does not exist. The answer has each found resource
        // once and no placeholder for the missing one.
        const QList<ResourceModel> some =
            await(resources.getByIds({QStringLiteral("r1"), QStringLiteral("missing"),
                                      QStringLiteral("m7"), QStringLiteral("r1")}));
        QStringList found = ids(some);
        found.sort();
        QCOMPARE(found, (QStringList{"m7", "r1"}));
        for (const ResourceModel &r : some)
            QCOMPARE(r, *await(resources.getById(r.id)));
        // An empty list of ids means no resources, not all of them.
        QCOMPARE(await(resources.getByIds({})).size(), 0);

        manyIds << QStringLiteral("r1");
        // Large reads are mapped in parts: each resource keeps its own row and capabilities.
        for (const QList<ResourceModel> &all :
             {await(resources.getByIds(manyIds)), await(resources.getAll())}) {
            // The 1200 numbered resources plus r1.
            QCOMPARE(all.size(), 1201);
            for (const ResourceModel &r : all) {
                // The id r1 would pass for number 1 in the checks below, but its capabilities are
                // b and a.
                if (r.id == QLatin1String("r1"))
                    continue;
                // Works the expected context out again from the number after the "m": odd is work,
                // even is personal.
                const char *context = r.id.mid(1).toInt() % 2 ? "work" : "personal";
                QCOMPARE(r.contextId, QLatin1String(context));
                QCOMPARE(r.capabilities,
                         (QStringList{QLatin1Char('c') + r.id.mid(1), QStringLiteral("d")}));
            }
        }
    }

    // A new id must not take over an external id that another resource of the same provider holds.
    // The refusal has to leave nothing behind: the store keeps just r1, and the capability x of
    // the refused r2 is not stored.
    void resourceHeldExternalIdIsRefused()
    {
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        await(resources.upsert(resource("r1", "p1", "work")));
        ResourceModel other = resource("r2", "p1", "work", {"x"});
        other.externalId = QStringLiteral("ext-r1");
        QVERIFY_THROWS_EXCEPTION(std::exception, await(resources.upsert(other)));
        QCOMPARE(f.count("resources"), 1);
        QCOMPARE(f.count("capabilities"), 0);
    }

    void resourceDeleteKeepsItsEventsAndAlerts()
    {
        test::DatabaseFixture f;
        SqlResourceRepository resources(f.db);
        SqlAreaRepository areas(f.db);
        SqlEventRepository events(f.db);
        await(resources.upsert(resource("r1", "p1", "work", {"switch.on"})));
        await(areas.assignResource("a1", "r1"));
        await(events.insert(eventAt("e1", "p1", "r1", 1)));

        await(resources.remove("r1"));
        // Removing an id that is already gone is accepted and does nothing.
        await(resources.remove("r1"));
        QCOMPARE(f.count("resources"), 0);
        QCOMPARE(f.count("capabilities"), 0);
        // The assignment to an area goes with the resource, while the event below stays as a
        // record of what happened.
        QCOMPARE(f.count("resource_areas"), 0);
        QCOMPARE(await(events.getAll(10)).size(), 1);
    }

    // Provider p1 owns r1 and r2, and p2 owns r3. The rows of p2 are there to show that the
    // removal stops at the provider's own data.
    void providerDeleteCascades()
    {
        test::DatabaseFixture f;
        SqlProviderRepository providers(f.db);
        SqlResourceRepository resources(f.db);
        SqlAlertRepository alerts(f.db);
        SqlEventRepository events(f.db);
        SqlAreaRepository areas(f.db);
        await(providers.upsert(provider("p1")));
        await(providers.upsert(provider("p2")));
        await(resources.upsert(resource("r1", "p1", "work", {"a", "b"})));
        await(resources.upsert(resource("r2", "p1", "personal", {"c"})));
        await(resources.upsert(resource("r3", "p2", "work", {"d"})));
        await(areas.assignResource("area", "r1"));
        await(areas.assignResource("area", "r3"));
        await(alerts.upsert(alert("al1", "p1", "work", 1)));
        await(alerts.upsert(alert("al2", "p2", "work", 2)));
        await(events.insertAll({eventAt("e1", "p1", "r1", 1), eventAt("e2", "p1", "r2", 2)}));
        // Inserted with plain SQL, naming the written table in the last argument so that the
        // change can be announced.
        await(f.db->customStatement(
            "INSERT INTO resource_relationships (source_id, target_id, relationship_type) "
            "VALUES ('r1', 'r2', 'runs_on')",
            {}, {"resource_relationships"}));

        await(providers.remove("p1"));

        QCOMPARE(ids(await(providers.getAll())), QStringList{"p2"});
        QCOMPARE(ids(await(resources.getAll())), QStringList{"r3"});
        QCOMPARE(ids(await(alerts.getAll())), QStringList{"al2"});
        // The capabilities a, b and c go with r1 and r2, which leaves the d of r3.
        QCOMPARE(f.count("capabilities"), 1);
        QCOMPARE(await(areas.getResourceIdsForArea("area")), QStringList{"r3"});
        // Events outlive both their provider and their resources. So does the relationship row
        // below, although both resources it names are gone.
        QCOMPARE(ids(await(events.getAll(10))), (QStringList{"e2", "e1"}));
        QCOMPARE(f.count("resource_relationships"), 1);
    }

    void alertsNewestFirstInEveryContext()
    {
        test::DatabaseFixture f;
        SqlAlertRepository alerts(f.db);
        // Stored in the day order 1, 9, 5, so that neither the order of insertion nor its reverse
        // passes for newest first.
        await(alerts.upsert(alert("old", "p1", "work", 1)));
        await(alerts.upsert(alert("new", "p1", "personal", 9)));
        await(alerts.upsert(alert("mid", "p1", "work", 5)));
        QCOMPARE(ids(await(alerts.getAll())), (QStringList{"new", "mid", "old"}));
        QCOMPARE(ids(await(alerts.getAll(QStringLiteral("work")))), (QStringList{"mid", "old"}));
        await(alerts.remove("mid"));
        // Removing an unknown id must not throw and must leave the other alerts alone.
        await(alerts.remove("missing"));
        QCOMPARE(ids(await(alerts.getAll())), (QStringList{"new", "old"}));
    }

    // The store counts and orders the open alerts: most severe first, newest first within a
    // severity; a status it cannot name counts as open and an unknown severity ranks last, as
    // a read shows them.
    void openAlertsCountedAndOrderedByTheStore()
    {
        test::DatabaseFixture f;
        SqlAlertRepository alerts(f.db);
        // An alert is open and in work unless the call says otherwise, so the extra arguments
        // below mark the exceptions.
        const auto add = [&](const char *id, AlertSeverity severity, int day,
                             AlertStatus status = AlertStatus::open, const char *context = "work") {
            AlertModel a = alert(id, "p1", context, day);
            a.severity = severity;
            a.status = status;
            await(alerts.upsert(a));
        };
        add("low", AlertSeverity::low, 9);
        add("crit", AlertSeverity::critical, 8);
        add("ack", AlertSeverity::critical, 7, AlertStatus::acknowledged);
        add("high", AlertSeverity::high, 6);
        add("high2", AlertSeverity::high, 5);
        add("info", AlertSeverity::informational, 4);
        add("med", AlertSeverity::medium, 3);
        add("crit2", AlertSeverity::critical, 2);
        add("gone", AlertSeverity::critical, 1, AlertStatus::resolved);
        add("quiet", AlertSeverity::critical, 1, AlertStatus::suppressed);
        add("home", AlertSeverity::critical, 1, AlertStatus::open, "personal");
        add("odd", AlertSeverity::high, 1);
        // The test needs texts that the enums do not name, so they are put into the row with plain
        // SQL.
        await(f.db->customStatement(
            QStringLiteral(
                "UPDATE alerts SET status = 'snoozed', severity = 'dire' WHERE id = 'odd'"),
            {}, {QStringLiteral("alerts")}));

        const OpenAlerts work = await(alerts.getOpen(QStringLiteral("work"), 5));
        // Twelve alerts are stored. Without ack, gone and quiet, which are not open, and home,
        // which is in personal, 8 remain. The count covers all of them, although the limit returns
        // just 5.
        QCOMPARE(work.count, 8);
        QCOMPARE(ids(work.first), (QStringList{"crit", "crit2", "high", "high2", "med"}));
        // The newest alert is low on day 9 and the next is crit on day 8, so index 1 of getAll
        // must equal the first open alert in every field.
        QCOMPARE(work.first.first(), await(alerts.getAll()).at(1));
        const OpenAlerts all = await(alerts.getOpen(std::nullopt, 20));
        QCOMPARE(all.count, 9);
        // Without a context home joins in, making 9. It is critical but dated day 1, so it comes
        // after crit2 from day 2 and before the high ones.
        QCOMPARE(ids(all.first), (QStringList{"crit", "crit2", "home", "high", "high2", "med",
                                              "low", "info", "odd"}));
        QCOMPARE(await(alerts.getOpen(QStringLiteral("nowhere"), 5)).count, 0);

        auto watch = alerts.watchOpenCount({QStringLiteral("personal")});
        watch->start();
        // The watched value arrives after start() has returned, so the check is repeated until it
        // holds or times out.
        QTRY_COMPARE(watch->value(), std::optional<int>(1));
        add("home2", AlertSeverity::low, 2, AlertStatus::open, "personal");
        QTRY_COMPARE(watch->value(), std::optional<int>(2));
        // An empty set of contexts counts nothing, whereas getOpen without a context covers all of
        // them.
        auto none = alerts.watchOpenCount({});
        none->start();
        QTRY_COMPARE(none->value(), std::optional<int>(0));
    }

    void eventsNewestFirstWithLimit()
    {
        test::DatabaseFixture f;
        SqlEventRepository events(f.db);
        // e3 is stored before e2, so the order of insertion differs from the order in time.
        await(events.insertAll({eventAt("e1", "p1", "r1", 1), eventAt("e3", "p1", "r2", 3),
                                eventAt("e2", "p1", "r1", 2)}));
        // The limit applies after sorting: the two newest are kept, not the first two stored.
        QCOMPARE(ids(await(events.getAll(2))), (QStringList{"e3", "e2"}));
        QCOMPARE(ids(await(events.getAll(10, QStringLiteral("r1")))), (QStringList{"e2", "e1"}));

        // The same id replaces the stored event.
        EventModel again = eventAt("e1", "p1", "r1", 4);
        again.data = Json{{"replaced", true}};
        await(events.insert(again));
        const QList<EventModel> all = await(events.getAll(10));
        // Still three events, so e1 was replaced and not added. Its new day 4 also moves it from
        // the last place to the first.
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.first(), again);
    }

    void eventBatchIsAllOrNothing()
    {
        test::DatabaseFixture f;
        SqlEventRepository events(f.db);
        // An upsert never fails on a known id: a trigger refuses one row so that the rollback
        // shows.
        await(f.db->customStatement(
            "CREATE TRIGGER refuse_bad BEFORE INSERT ON events WHEN NEW.id = 'bad' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QVERIFY_THROWS_EXCEPTION(
            std::exception,
            await(events.insertAll({eventAt("e1", "p1", "r1", 1), eventAt("bad", "p1", "r1", 2)})));
        // e1 was valid and came before the refused row, so a count of 0 shows that it was rolled
        // back with the rest.
        QCOMPARE(f.count("events"), 0);
    }

    void areasOrderedByByteOrder()
    {
        test::DatabaseFixture f;
        SqlAreaRepository areas(f.db);
        // By byte value A is 0x41, a is 0x61 and b is 0x62, which gives A, a, b. A sort by
        // language rules could put a before A.
        for (const char *name : {"b", "A", "a"})
            await(areas.upsert({QStringLiteral("id-") + name, name, std::nullopt}));
        QStringList names;
        for (const AreaModel &a : await(areas.getAll()))
            names.append(a.name);
        QCOMPARE(names, (QStringList{"A", "a", "b"}));
    }

    void areaDescriptionClearedAndAssignments()
    {
        test::DatabaseFixture f;
        SqlAreaRepository areas(f.db);
        await(areas.upsert({"a1", "Hall", QStringLiteral("ground floor")}));
        // A missing description in an upsert clears the stored one instead of leaving it as it
        // was. The count below checks that the column is NULL and not an empty text.
        await(areas.upsert({"a1", "Hall", std::nullopt}));
        QCOMPARE(await(areas.getById("a1")), std::optional<AreaModel>(AreaModel{"a1", "Hall", {}}));
        QCOMPARE(f.count("areas", "description IS NULL"), 1);

        await(areas.assignResource("a1", "r1"));
        // Assigning the same pair again adds no row. The area a2 in the next call was never
        // stored, and its assignment is accepted all the same, which makes two rows.
        await(areas.assignResource("a1", "r1"));
        await(areas.assignResource("a2", "r1"));
        QCOMPARE(f.count("resource_areas"), 2);
        QCOMPARE(await(areas.getResourceIdsForArea("a1")), QStringList{"r1"});
        QStringList areaIds = await(areas.getAreaIdsForResource("r1"));
        areaIds.sort();
        QCOMPARE(areaIds, (QStringList{"a1", "a2"}));

        // Removing a pair that does not exist changes nothing, not even the other assignment of
        // a1.
        await(areas.unassignResource("a1", "nobody"));
        QCOMPARE(f.count("resource_areas"), 2);
        await(areas.unassignResource("a2", "r1"));
        QCOMPARE(await(areas.getAreaIdsForResource("r1")), QStringList{"a1"});

        // The assignment to a2 was taken away above, so the one to a1 is the last, and it must go
        // with its area.
        await(areas.remove("a1"));
        QCOMPARE(await(areas.getById("a1")), std::nullopt);
        QCOMPARE(f.count("resource_areas"), 0);
    }

    void favoritesBySortOrderAcrossContexts()
    {
        test::DatabaseFixture f;
        SqlFavoriteRepository favorites(f.db);
        await(favorites.upsert({"r1", 2, "work"}));
        await(favorites.upsert({"r2", 1, "personal"}));
        await(favorites.upsert({"r3", 3, "personal"}));
        // Writes r3 again with 0 in place of 3, which moves it from the last place to the first
        // without adding a fourth entry.
        await(favorites.upsert({"r3", 0, "personal"}));

        QList<FavoriteModel> all = await(favorites.getAll(std::nullopt));
        // Sorted by the number alone, with the contexts mixed: 0 and 1 are personal, 2 is work.
        QCOMPARE(all, (QList<FavoriteModel>{
                          {"r3", 0, "personal"}, {"r2", 1, "personal"}, {"r1", 2, "work"}}));
        QCOMPARE(await(favorites.getAll(QStringLiteral("work"))),
                 (QList<FavoriteModel>{{"r1", 2, "work"}}));
    }

    void entriesFollowTheActiveUser()
    {
        // Declared first so that it outlives the container and the repositories, as locals are
        // destroyed in reverse order.
        test::TempDataDir home;
        Container container;
        container.notifier(activeUserIdProvider)->set(QStringLiteral("A"));
        auto settingsA = container.read(settingsRepositoryProvider);
        await(settingsA->set("k", "for A"));

        container.notifier(activeUserIdProvider)->set(QStringLiteral("B"));
        auto settingsB = container.read(settingsRepositoryProvider);
        // settingsA is still held here, so the two pointers can differ only because user B was
        // given a repository of their own.
        QVERIFY(settingsA != settingsB);
        // The key written for A must not be visible to B.
        QCOMPARE(await(settingsB->get("k")), std::nullopt);
        // These two reads check that the entries can be built for an active user at all.
        QVERIFY(container.read(resourceRepositoryProvider));
        QVERIFY(container.read(favoriteRepositoryProvider));

        // With no active user, reading a repository has to fail with a readable message instead of
        // opening some default store.
        container.notifier(activeUserIdProvider)->set(std::nullopt);
        QString text;
        try {
            container.read(areaRepositoryProvider);
        } catch (...) {
            // Has to be called inside the handler, where the current exception is available. If
            // nothing is thrown, text stays empty and the check below fails.
            text = errorText(std::current_exception());
        }
        QVERIFY2(text.contains(QStringLiteral("No active user")), qPrintable(text));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file and not
// in a header.
KESTRUNE_TEST(RepositoriesTest)
#include "tst_repositories.moc"
