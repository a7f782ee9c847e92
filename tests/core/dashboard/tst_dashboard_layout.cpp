/*
 * Checks how the dashboard service creates, seeds, extends, reorders and prunes the tiles of a
 * context, against a database built by the fixture. Tests call the service, then compare the tiles
 * it returns, written as "type:order", with row counts and columns read straight from the tables.
 * Each test makes its own fixture, so ids and rows start afresh. ensureWidgets is both the
 * operation that sets a layout up and the way later state is read back, so a read can itself seed
 * or delete tiles.
 */
#include "core/dashboard/dashboard_layout_service.h"

#include "../repositories/repository_fixture.h"
#include "await.h"
#include "test_main.h"

#include <QTest>

using namespace kestrune;
using test::await;

namespace {

struct DashboardFixture : test::DatabaseFixture
{
    int uuids = 0;
    // Ids run "id-1", "id-2" and so on. The lambda holds this, so the fixture has to stay where it
    // was built while the service is in use.
    DashboardLayoutService service{db, [this] { return QStringLiteral("id-%1").arg(++uuids); }};

    /// "type:order" per tile.
    static QStringList describe(const QList<DashboardWidget> &widgets)
    {
        QStringList out;
        for (const DashboardWidget &w : widgets)
            out.append(w.widgetType + QLatin1Char(':') + QString::number(w.sortOrder));
        return out;
    }

    // The context must already have a layout, since the first result row is taken without a check.
    QString layoutIdOf(const QString &context)
    {
        return await(db->customSelect("SELECT id FROM dashboard_layouts WHERE context_id = ?",
                                      {context}))
            .first()
            .value("id")
            .text();
    }

    QString updatedAtOf(const QString &context)
    {
        return await(db->customSelect(
                         "SELECT updated_at FROM dashboard_layouts WHERE context_id = ?",
                         {context}))
            .first()
            .value("updated_at")
            .text();
    }

    // Writes the row without the service, so a test picks the type and order itself, retired types
    // included.
    void addTile(const QString &layoutId, const QString &id, const QString &type, qint64 order)
    {
        await(db->insert(db->dashboardWidgets(),
                         db::DashboardWidgetsCompanion::insert(id, layoutId, type, {}, {}, {}, {},
                                                               {}, order)));
    }
};

} // namespace

class DashboardLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void firstEnsureCreatesLayoutAndSeeds()
    {
        DashboardFixture f;
        const QList<DashboardWidget> widgets = await(f.service.ensureWidgets("work"));
        QCOMPARE(DashboardFixture::describe(widgets), (QStringList{"health:0", "favorites:1"}));
        QCOMPARE(f.count("dashboard_layouts", "context_id = 'work' AND name = 'Default' AND "
                                              "columns = 12"),
                 1);
        // A second call changes nothing.
        QCOMPARE(await(f.service.ensureWidgets("work")), widgets);
        QCOMPARE(f.count("dashboard_widgets"), 2);
    }

    void retiredTilesAreDeleted_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QStringList>("expected");
        // The surviving tile sits at index 2 and keeps that order: survivors are not renumbered
        // from 0.
        QTest::newRow("one tile remains")
            << QStringList{"providers", "tasks", "alerts"} << QStringList{"alerts:2"};
        QTest::newRow("none remains: seeded")
            << QStringList{"incidents"} << QStringList{"health:0", "favorites:1"};
        QTest::newRow("all four retired")
            << QStringList{"provider_status", "providers", "tasks", "incidents"}
            << QStringList{"health:0", "favorites:1"};
    }

    void retiredTilesAreDeleted()
    {
        QFETCH(QStringList, types);
        QFETCH(QStringList, expected);
        DashboardFixture f;
        // This call is needed for its layout row; the two tiles it seeds are cleared below so that
        // only the listed types are stored.
        await(f.service.ensureWidgets("work"));
        const QString layout = f.layoutIdOf("work");
        await(f.db->customStatement("DELETE FROM dashboard_widgets", {}, {"dashboard_widgets"}));
        for (qsizetype i = 0; i < types.size(); ++i)
            f.addTile(layout, "t" + QString::number(i), types[i], i);

        QCOMPARE(DashboardFixture::describe(await(f.service.ensureWidgets("work"))), expected);
        // Counting rows shows that retired tiles left the table and were not merely filtered out
        // of the result.
        QCOMPARE(f.count("dashboard_widgets"), expected.size());
    }

    void addWidgetAppends()
    {
        DashboardFixture f;
        await(f.service.ensureWidgets("work"));
        const DashboardWidget added = await(f.service.addWidget("work", "alerts"));
        // The seeded tiles hold 0 and 1, so the next free order is 2.
        QCOMPARE(added.sortOrder, 2);
        QCOMPARE(added.widgetType, QStringLiteral("alerts"));
        QCOMPARE(added.layoutId, f.layoutIdOf("work"));

        // A context never seen: new layout, and the first tile gets 1.
        const DashboardWidget first = await(f.service.addWidget("personal", "anything"));
        QCOMPARE(first.sortOrder, 1);
        QCOMPARE(f.count("dashboard_layouts"), 2);
    }

    void reorderIgnoresForeignIds()
    {
        DashboardFixture f;
        await(f.service.ensureWidgets("work"));
        const QString extra = await(f.service.addWidget("work", "alerts")).id;
        // This tile becomes the only one of "all", with order 1. Having a tile, that layout is not
        // seeded when it is read at the end.
        const QString foreign = await(f.service.addWidget("all", "events")).id;
        QList<DashboardWidget> tiles = await(f.service.ensureWidgets("work"));
        QCOMPARE(tiles.size(), 3);

        // The order given is the position in this list. The foreign id uses up position 1 without
        // effect, so alerts gets 0, favorites (tiles[1]) gets 2 and health (tiles[0]) gets 3,
        // leaving a gap.
        await(f.service.reorder("work", {extra, foreign, tiles[1].id, tiles[0].id}));
        QCOMPARE(DashboardFixture::describe(await(f.service.ensureWidgets("work"))),
                 (QStringList{"alerts:0", "favorites:2", "health:3"}));
        // The tile of the other layout kept its order.
        QCOMPARE(DashboardFixture::describe(await(f.service.ensureWidgets("all"))),
                 QStringList{"events:1"});
    }

    void removeWidgetOnlyInItsLayoutAndAlwaysTouches()
    {
        DashboardFixture f;
        const QList<DashboardWidget> work = await(f.service.ensureWidgets("work"));
        const QList<DashboardWidget> personal = await(f.service.ensureWidgets("personal"));
        {
            // The fixed clock covers this one call, so a 2030 time in updated_at can only come
            // from it.
            ScopedClock clock(std::make_shared<FixedClock>(DateTime::utc(2030, 5, 6, 7, 8, 9)));
            await(f.service.removeWidget("personal", work[0].id));
        }
        // Two layouts with two seeded tiles each: the id belongs to "work" and was passed with
        // "personal", so nothing is deleted, yet "personal" still gets a new time.
        QCOMPARE(f.count("dashboard_widgets"), 4);
        QVERIFY2(f.updatedAtOf("personal").startsWith("2030-05-06T07:08:09"),
                 qPrintable(f.updatedAtOf("personal")));
        QVERIFY(!f.updatedAtOf("work").startsWith("2030"));

        await(f.service.removeWidget("personal", personal[0].id));
        // One tile is enough to prevent seeding, and it keeps order 1 after its neighbour goes.
        QCOMPARE(DashboardFixture::describe(await(f.service.ensureWidgets("personal"))),
                 QStringList{"favorites:1"});
        // Removing the last tile seeds again on the next load.
        await(f.service.removeWidget("personal", personal[1].id));
        QCOMPARE(DashboardFixture::describe(await(f.service.ensureWidgets("personal"))),
                 (QStringList{"health:0", "favorites:1"}));
    }

    void contextsHaveIndependentLayouts()
    {
        DashboardFixture f;
        for (const char *context : {"all", "personal", "work"})
            await(f.service.ensureWidgets(context));
        await(f.service.addWidget("all", "alerts"));
        QCOMPARE(f.count("dashboard_layouts"), 3);
        // Three contexts with two seeds each, plus the added tile: 3 * 2 + 1 = 7.
        QCOMPARE(f.count("dashboard_widgets"), 7);
        QCOMPARE(await(f.service.ensureWidgets("work")).size(), 2);
    }

    void concurrentFirstCallsMakeOneLayout()
    {
        DashboardFixture f;
        // All three operations are started before the first is awaited, so they compete to create
        // the same layout.
        auto first = f.service.ensureWidgets("work");
        auto second = f.service.ensureWidgets("work");
        auto third = f.service.addWidget("work", "alerts");
        const QList<DashboardWidget> a = await(std::move(first));
        const QList<DashboardWidget> b = await(std::move(second));
        const DashboardWidget added = await(std::move(third));
        QCOMPARE(f.count("dashboard_layouts"), 1);
        // Both loads return the same two seeds, without the tile of the third call. That tile gets
        // order 2, so it was placed after the seeds.
        QCOMPARE(a, b);
        QCOMPARE(added.sortOrder, 2);
        QCOMPARE(f.count("dashboard_widgets"), 3);
    }

    void twoStoredLayoutsUseTheFirst()
    {
        DashboardFixture f;
        // The ids sort against the insertion order and the times are equal, so choosing by
        // smallest id would pick "aa-second" and fail.
        await(f.db->customStatement(
            "INSERT INTO dashboard_layouts (id, context_id, updated_at) VALUES "
            "('zz-first', 'work', '2026-01-01T00:00:00.000Z'), "
            "('aa-second', 'work', '2026-01-01T00:00:00.000Z')",
            {}, {"dashboard_layouts"}));
        const QList<DashboardWidget> widgets = await(f.service.ensureWidgets("work"));
        QCOMPARE(widgets.size(), 2);
        QCOMPARE(widgets[0].layoutId, QStringLiteral("zz-first"));
        QCOMPARE(await(f.service.addWidget("work", "alerts")).layoutId,
                 QStringLiteral("zz-first"));
    }

    void failedOperationDoesNotBlockTheNext()
    {
        DashboardFixture f;
        await(f.service.ensureWidgets("work"));
        // The trigger makes the database itself refuse the row, so the failure arises inside
        // addWidget at its insert, while other types still pass.
        await(f.db->customStatement(
            "CREATE TRIGGER refuse BEFORE INSERT ON dashboard_widgets WHEN NEW.widget_type = "
            "'bad' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(f.service.addWidget("work", "bad")));
        // Order 2 again: the refused tile used up no position.
        QCOMPARE(await(f.service.addWidget("work", "alerts")).sortOrder, 2);
    }
};

KESTRUNE_TEST(DashboardLayoutTest)
#include "tst_dashboard_layout.moc"
