/*
 * Runs the SQL repositories' watches against a database and checks what each one delivers: on
 * subscribing, after a write to its own table, and when the select fails. A test builds a
 * DatabaseFixture, hands its db to one or two repositories and takes a watch from watchAll().
 * start() or listen() subscribes; from then on the updated and failed signals, or the callbacks,
 * announce what value() and error() hold. Results arrive through the event loop, so the tests
 * await their writes, poll with the QTRY macros, and call drain() before claiming that nothing
 * more came.
 */
#include "core/repositories/sql_alert_repository.h"
#include "core/repositories/sql_area_repository.h"
#include "core/repositories/sql_provider_repository.h"
#include "core/repositories/sql_scene_repository.h"
#include "core/repositories/sql_settings_repository.h"

#include "await.h"
#include "repository_fixture.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QTest>

using namespace kestrune;
using test::await;

namespace {

AlertModel watchedAlert(const QString &id)
{
    AlertModel a;
    a.id = id;
    a.contextId = QStringLiteral("work");
    a.providerId = QStringLiteral("p1");
    a.title = QStringLiteral("Alert ") + id;
    a.createdAt = DateTime::utc(2026, 3, 1);
    a.updatedAt = a.createdAt;
    return a;
}

// Sorted so that a comparison does not depend on the order in which the repository returns its
// rows.
QStringList watchedIds(const QList<AlertModel> &alerts)
{
    QStringList out;
    for (const AlertModel &a : alerts)
        out.append(a.id);
    out.sort();
    return out;
}

} // namespace

class WatchTest : public QObject
{
    Q_OBJECT

private slots:
    void emitsOnSubscribeAndAfterEachWriteToItsTable()
    {
        test::DatabaseFixture f;
        SqlAlertRepository alerts(f.db);
        SqlSettingsRepository settings(f.db);
        // Written before the watch exists, so the first delivery already has a row to show.
        await(alerts.upsert(watchedAlert("a1")));

        auto watch = alerts.watchAll();
        QSignalSpy updated(watch.get(), &WatchBase::updated);
        f.drain();
        QCOMPARE(updated.count(), 0); // nothing runs before the subscription

        watch->start();
        QVERIFY(updated.wait());
        QCOMPARE(watchedIds(*watch->value()), QStringList{"a1"});

        await(alerts.upsert(watchedAlert("a2")));
        // The write being done does not mean the select has run again, hence the polling. The
        // count goes 1 on start, 2 after a2 is added, 3 after a1 is removed.
        QTRY_COMPARE(updated.count(), 2);
        QCOMPARE(watchedIds(*watch->value()), (QStringList{"a1", "a2"}));

        await(alerts.remove("a1"));
        QTRY_COMPARE(updated.count(), 3);
        QCOMPARE(watchedIds(*watch->value()), QStringList{"a2"});

        // A write to another table does not re-run the select.
        await(settings.set("k", "v"));
        // Gives an unwanted re-run time to show up; without it the count could still read 3 merely
        // because it was checked too early.
        f.drain();
        QCOMPARE(updated.count(), 3);
    }

    void callbacksGetNewListsAndStopOnRelease()
    {
        test::DatabaseFixture f;
        SqlProviderRepository providers(f.db);
        // Declared before the watch because the callback keeps a reference to it.
        QList<int> sizes;
        auto watch = providers.watchAll();
        watch->listen([&sizes](const QList<ProviderModel> &list) { sizes.append(list.size()); });
        QTRY_COMPARE(sizes, QList<int>{0});

        ProviderModel p;
        p.id = QStringLiteral("p1");
        p.name = QStringLiteral("Hue");
        p.type = QStringLiteral("home_assistant");
        await(providers.upsert(p));
        QTRY_COMPARE(sizes, (QList<int>{0, 1}));

        // Released while a write is being announced: nothing more arrives and nothing crashes.
        auto pending = providers.upsert(p);
        // The second upsert leaves one row, so a delivery after this point would turn the sizes
        // into 0, 1, 1.
        watch.reset();
        await(std::move(pending));
        f.drain();
        QCOMPARE(sizes, (QList<int>{0, 1}));
    }

    void writesDuringARunGiveOneMoreRunWithTheLatestRows()
    {
        test::DatabaseFixture f;
        SqlAreaRepository areas(f.db);
        auto watch = areas.watchAll();
        QSignalSpy updated(watch.get(), &WatchBase::updated);
        watch->start();
        // Three writes issued at once, while the first select is still queued.
        auto w1 = areas.upsert({"1", "one", std::nullopt});
        auto w2 = areas.upsert({"2", "two", std::nullopt});
        auto w3 = areas.upsert({"3", "three", std::nullopt});
        await(std::move(w1));
        await(std::move(w2));
        await(std::move(w3));
        // value() is empty until a select has delivered; the empty list stands in for it so that
        // polling can go on.
        QTRY_COMPARE(watch->value().value_or(QList<AreaModel>{}).size(), 3);
        f.drain();
        QCOMPARE(watch->value()->size(), 3);
    }

    void errorsReachTheSubscriberAndTheNextWriteTriesAgain()
    {
        test::DatabaseFixture f;
        SqlSceneRepository scenes(f.db);
        // A scene row whose timestamp cannot be read fails the conversion of the whole list.
        await(f.db->customStatement(
            "INSERT INTO scenes (id, context_id, name, description, steps_json, created_at, "
            "updated_at) VALUES ('s0', 'work', 'Broken', '', '[]', 'not a time', 'not a time')",
            {}, {"scenes"}));
        // The unreadable row is already in the table, so the very first select fails.
        auto watch = scenes.watchAll();
        QList<QString> errors;
        watch->listen([](const QList<SceneModel> &) {},
                      [&errors](std::exception_ptr e) { errors.append(errorText(e)); });
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY(watch->error());

        // The removal is both the cure and the trigger: it announces a write to scenes, the select
        // runs again on an empty table, and the new value clears the error.
        await(scenes.remove("s0"));
        QTRY_VERIFY(watch->value().has_value());
        QVERIFY(!watch->error());
        QCOMPARE(watch->value()->size(), 0);
    }

    void scenesByNameWithTheirSteps()
    {
        test::DatabaseFixture f;
        SqlSceneRepository scenes(f.db);
        SceneModel s;
        s.id = QStringLiteral("s1");
        s.contextId = QStringLiteral("personal");
        s.name = QStringLiteral("b evening");
        s.areaId = QStringLiteral("hall");
        s.steps = {{QStringLiteral("r1"), QStringLiteral("switch.on"), Json{{"level", 3}}}};
        s.createdAt = DateTime::utc(2026, 1, 1);
        s.updatedAt = DateTime::utc(2026, 1, 2);
        SceneModel t = s;
        t.id = QStringLiteral("s2");
        t.name = QStringLiteral("B morning");
        t.steps = {};
        await(scenes.upsert(s));
        await(scenes.upsert(t));

        auto watch = scenes.watchAll();
        watch->start();
        QTRY_VERIFY(watch->value().has_value());
        // Names compare by character code: 'B' comes before 'b', so "B morning" precedes "b
        // evening". Ignoring case, or keeping insertion order, would give s first.
        QCOMPARE(*watch->value(), (QList<SceneModel>{t, s}));

        await(scenes.remove("s2"));
        QTRY_COMPARE(watch->value()->size(), 1);
    }

    void closedDatabaseFailsTheWatch()
    {
        test::DatabaseFixture f;
        SqlAreaRepository areas(f.db);
        // Closed before the watch is made: watchAll() still returns one, and the failure comes
        // through the signal after start().
        await(f.db->close());
        auto watch = areas.watchAll();
        QSignalSpy failed(watch.get(), &WatchBase::failed);
        watch->start();
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(!watch->value().has_value());
    }
};

KESTRUNE_TEST(WatchTest)
#include "tst_watch.moc"
