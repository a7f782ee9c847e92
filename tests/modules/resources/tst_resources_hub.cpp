/*
 * Tests the logic behind the resources page without any view: the tab kept in a file, the page
 * controller that reads it, the list model that turns resources into header and card rows, and the
 * areas with their roll-ups. Model tests feed the list built by fixture() and compare the rows
 * that rowsOf() renders as text. Store and page tests work in a temporary data directory, and
 * repository tests run the SQL repositories over a database fixture. Work that finishes later is
 * either awaited, polled with QTRY macros, or drained with settleMatching() before the result is
 * compared.
 */
#include "call_gate.h"
#include "core/common/json.h"
#include "core/repositories/repository_fixture.h"
#include "core/repositories/sql_area_repository.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/storage/app_files_io.h"
#include "modules/resources/areas_logic.h"
#include "modules/resources/areas_panel_controller.h"
#include "modules/resources/resource_list_model.h"
#include "modules/resources/resources_list_controller.h"
#include "modules/resources/resources_page_controller.h"
#include "modules/resources/resources_page_tab_store.h"
#include "shared/pages/off_ui_thread.h"

#include "await.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThreadPool>
#include <QUuid>

#include <sys/stat.h>

using namespace kestrune;
using test::await;

namespace {

// Builds a resource whose timestamps and provider are fixed, so that two calls with the same
// arguments give equal content. The state is JSON text: by default it is an empty object, thus
// without an "online" flag, which the model reads as an error for a camera but not for a light.
ResourceModel hubResource(const QString &id, const QString &name, const QString &type,
                          const char *state = "{}",
                          ResourceHealthStatus health = ResourceHealthStatus::unknown,
                          const QString &context = QStringLiteral("personal"))
{
    ResourceModel r;
    r.id = id;
    r.providerId = QStringLiteral("p1");
    r.externalId = QStringLiteral("ext-") + id;
    r.contextId = context;
    r.name = name;
    r.type = type;
    r.state = json::parse(QByteArray(state));
    r.healthStatus = health;
    r.createdAt = DateTime::utc(2026, 1, 1);
    r.updatedAt = DateTime::utc(2026, 1, 1);
    return r;
}

/// The rows as text: "H:Resources (2)" for a header, "C:a,b" for a row of cards.
QStringList rowsOf(const ResourceListModel &model)
{
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex idx = model.index(i);
        if (idx.data(ResourceListModel::KindRole).toString() == QLatin1String("header")) {
            rows << QStringLiteral("H:") + idx.data(ResourceListModel::TitleRole).toString();
            continue;
        }
        QStringList names;
        for (const QVariant &card : idx.data(ResourceListModel::CardsRole).toList())
            names << card.toMap().value(QStringLiteral("name")).toString();
        rows << QStringLiteral("C:") + names.join(QLatin1Char(','));
    }
    return rows;
}

// Six resources that fall into three groups: four under Resources, one service and one
// application. They stand out of name order and mix upper and lower case, so a test sees whether
// the model sorts, and whether it ignores case while doing so. Two of them count as unhealthy: r3,
// a camera without an online flag, and r4, whose health is degraded. Several tests rely on these
// positions and counts, so a change here changes their expected rows.
QList<ResourceModel> fixture()
{
    return {hubResource("r1", "beta lamp", "light", R"({"online":true})"),
            hubResource("r2", "Alpha cam", "camera", R"({"online":true})"),
            hubResource("r3", "gamma cam", "camera", "{}"), // offline: in error
            hubResource("r4", "dns", "network.service", "{}", ResourceHealthStatus::degraded),
            hubResource("r5", "wiki", "network.application"),
            hubResource("r6", "delta plug", "switch")};
}

using Gate = test::CallGate;

/// Lets every pass the models sent to the pool end and land.
void settleMatching()
{
    // The pools are waited for first, because a pass hands its rows back through this thread's
    // event loop: draining events earlier could miss a result not yet posted. Several turns are
    // taken since a handler that runs in one turn may post something for the next.
    pageWorkPool()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
}

// The path the tab store is expected to use below the temporary directory. Tests read and write
// this file directly, to check the bytes on disk apart from what the store's own load() reports.
QString tabFile(const test::TempDataDir &dir)
{
    return dir.kestruneDataPath() + QStringLiteral("/resources-page-tab.json");
}

} // namespace

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests build their own models, directories and databases, so none
// depends on what another left behind.
class TestResourcesHub : public QObject
{
    Q_OBJECT

private slots:
    // The two parsers treat unknown text differently. A route parameter gives no value, so the
    // caller can tell "no tab asked for" from a real one, while a storage key falls back to areas.
    // Names are matched with case: "Areas" is not a tab.
    void tabParsing()
    {
        QCOMPARE(ResourcesPageTabParsing::fromQueryParam(QStringLiteral("monitors")),
                 std::optional(ResourcesPageTab::monitors));
        QCOMPARE(ResourcesPageTabParsing::fromQueryParam(QStringLiteral("Areas")), std::nullopt);
        QCOMPARE(ResourcesPageTabParsing::fromQueryParam(std::nullopt), std::nullopt);
        QCOMPARE(ResourcesPageTabPersistence::fromStorageKey(QStringLiteral("resources")),
                 ResourcesPageTab::resources);
        QCOMPARE(ResourcesPageTabPersistence::fromStorageKey(QStringLiteral("bogus")),
                 ResourcesPageTab::areas);
        QCOMPARE(ResourcesPageTabPersistence::fromStorageKey(std::nullopt),
                 ResourcesPageTab::areas);
    }

    // Compares the exact bytes of the file as well as the loaded value, so a change in the stored
    // format shows up here even if save() and load() still agree with each other.
    void tabStoreRoundTrip()
    {
        test::TempDataDir dir;
        const ResourcesPageTabStore store;
        QCOMPARE(await(store.load()), ResourcesPageTab::areas); // no file
        await(store.save(ResourcesPageTab::monitors));
        QFile file(tabFile(dir));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"({"tab":"monitors"})"));
        QCOMPARE(await(store.load()), ResourcesPageTab::monitors);
        await(store.save(ResourcesPageTab::resources));
        QCOMPARE(await(store.load()), ResourcesPageTab::resources);
    }

    // Saving what the file already says leaves it alone: the hub saves the link's tab on every
    // opening, and a durable write can wait long on a busy disk. A change is written.
    void tabStoreWritesOnlyAChange()
    {
        test::TempDataDir dir;
        const ResourcesPageTabStore store;
        // The inode number stands for the identity of the file. A changed tab is expected to
        // arrive as a new file put in place of the old one, which gives another number, while a
        // skipped save leaves the number as it was. Comparing content could not tell a skipped
        // write from a repeated one.
        const auto fileIdentity = [&dir] {
            struct stat info
            {};
            ::stat(QFile::encodeName(tabFile(dir)).constData(), &info);
            return info.st_ino;
        };
        await(store.save(ResourcesPageTab::resources));
        const auto first = fileIdentity();
        await(store.save(ResourcesPageTab::resources));
        QCOMPARE(fileIdentity(), first);
        await(store.save(ResourcesPageTab::areas));
        QVERIFY(fileIdentity() != first);
        QCOMPARE(await(store.load()), ResourcesPageTab::areas);
    }

    // The durable write is not the caller's (the hub saves on the UI thread as it opens): the
    // call returns before it, a load meanwhile gives the tab asked for, and saves asked for
    // back to back land in that order.
    void tabStoreWritesOffTheCallingThread()
    {
        test::TempDataDir dir;
        const ResourcesPageTabStore store;
        await(store.save(ResourcesPageTab::areas));
        // The task starts running at the call, so the save is already under way here although
        // nothing has awaited it. Not being ready shows that the write was handed on rather than
        // finished inside the call.
        QCoro::Task<> saving = store.save(ResourcesPageTab::monitors);
        QVERIFY(!saving.isReady());
        QCOMPARE(await(store.load()), ResourcesPageTab::monitors);
        QCoro::Task<> second = store.save(ResourcesPageTab::resources);
        // This third save asks for the value the file held at the start. A store that compared it
        // with the file before the earlier saves had landed could take it for no change and skip
        // it, leaving "resources" behind; the comparison has to respect the order of the saves.
        QCoro::Task<> third = store.save(ResourcesPageTab::areas);
        QCOMPARE(await(store.load()), ResourcesPageTab::areas);
        await(std::move(saving));
        await(std::move(second));
        await(std::move(third));
        // Read only after all three tasks have ended, so the bytes are the final ones and not
        // those of a save in between.
        QFile file(tabFile(dir));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(R"({"tab":"areas"})"));
        QCOMPARE(await(store.load()), ResourcesPageTab::areas);
    }

    // An object without a known tab is left as it is; what is no JSON object is kept whole
    // beside the file, which then reads as missing.
    void tabStoreBadContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        // True where the content is expected to be moved to the ".damaged" file, false where the
        // file must stay in place untouched.
        QTest::addColumn<bool>("kept");
        QTest::newRow("number tab") << QByteArray(R"({"tab":3})") << false;
        QTest::newRow("unknown name") << QByteArray(R"({"tab":"Monitors"})") << false;
        QTest::newRow("no tab") << QByteArray("{}") << false;
        // An empty file is no JSON object either, yet it is not set aside: there is nothing in it
        // to keep.
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("list") << QByteArray("[1,2]") << true;
        QTest::newRow("not json") << QByteArray("monitors") << true;
        // The byte FF cannot occur in UTF-8, so this text is refused although its braces and
        // quotes look like an object.
        QTest::newRow("not UTF-8") << QByteArray("{\"tab\":\"\xff\"}") << true;
    }
    // Whatever the content, the load gives areas. What differs is where the bytes end up, and they
    // must be found whole in exactly one of the two files.
    void tabStoreBadContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        test::TempDataDir dir;
        // No save has run, so the directory may not exist yet and has to be made before the file
        // can be opened for writing.
        QVERIFY(QDir().mkpath(dir.kestruneDataPath()));
        QFile file(tabFile(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, without which the load below could see an empty
        // file.
        file.close();
        QCOMPARE(await(ResourcesPageTabStore().load()), ResourcesPageTab::areas);
        QFile damaged(tabFile(dir) + QStringLiteral(".damaged"));
        QCOMPARE(damaged.exists(), kept);
        // The file that should now hold the content: the damaged copy for the kept rows, otherwise
        // the original.
        QFile &holder = kept ? damaged : file;
        QVERIFY(holder.open(QIODevice::ReadOnly));
        QCOMPARE(holder.readAll(), content);
        QCOMPARE(file.exists(), !kept);
    }

    // With an empty tab in the route the page asks the store, which answers later, so the active
    // tab is polled for. The file time is taken before the page exists and compared at the end.
    void pageRestoresTheRememberedTab()
    {
        test::TempDataDir dir;
        await(ResourcesPageTabStore().save(ResourcesPageTab::monitors));
        const QDateTime written = QFileInfo(tabFile(dir)).lastModified();
        ResourcesPageController page;
        page.setRouteInputs(QString(), QString(), QString());
        QTRY_COMPARE(page.activeTab(), QStringLiteral("monitors"));
        QCOMPARE(page.addTooltip(), QStringLiteral("Configure monitoring"));
        QCOMPARE(QFileInfo(tabFile(dir)).lastModified(), written); // restoring never writes
    }

    // Follows the tab through its sources in turn: a tab named by the route, a route without one,
    // and a selection by the user.
    void routeTabWinsAndIsRemembered()
    {
        test::TempDataDir dir;
        await(ResourcesPageTabStore().save(ResourcesPageTab::monitors));
        ResourcesPageController page;
        page.setRouteInputs(QStringLiteral("unhealthy"), QStringLiteral("resources"),
                            QStringLiteral("a1"));
        // Compared at once, without polling: a tab named by the route needs no answer from the
        // store. Only its saving happens in the background, which is why the stored value further
        // down is polled by loading again and again.
        QCOMPARE(page.activeTab(), QStringLiteral("resources"));
        QCOMPARE(page.listFilter(), QStringLiteral("unhealthy"));
        QCOMPARE(page.areaId(), QStringLiteral("a1"));
        QTRY_COMPARE(await(ResourcesPageTabStore().load()), ResourcesPageTab::resources);
        // A later route without a tab keeps the resolved one, whatever is stored: a page
        // opened at the same moment restores the stored tab, and by then this one would have.
        await(ResourcesPageTabStore().save(ResourcesPageTab::monitors));
        page.setRouteInputs(QString(), QString(), QString());
        ResourcesPageController opened;
        opened.setRouteInputs(QString(), QString(), QString());
        // The second page serves as the clock. Once it has restored "monitors", the first page
        // would have had the time to do the same, so the next line shows that it did not and was
        // not merely slow.
        QTRY_COMPARE(opened.activeTab(), QStringLiteral("monitors"));
        QCOMPARE(page.activeTab(), QStringLiteral("resources"));
        page.selectTab(QStringLiteral("areas"));
        QCOMPARE(page.addTooltip(), QStringLiteral("Add area"));
        QTRY_COMPARE(await(ResourcesPageTabStore().load()), ResourcesPageTab::areas);
        page.selectTab(QString()); // an empty selection changes nothing
        QCOMPARE(page.activeTab(), QStringLiteral("areas"));
    }

    // The rows fit one column for each full 300 of width, held between 1 and 4: 599 gives 1, 600
    // gives 2, 900 gives 3, and 2000 would give 6 but stops at 4. 250 would give none and is
    // raised to 1. A width that is not a number must give 1 as well, since neither comparing nor
    // converting it yields a usable count.
    void columnsFor_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("250") << 250.0 << 1;
        QTest::newRow("599") << 599.0 << 1;
        QTest::newRow("600") << 600.0 << 2;
        QTest::newRow("900") << 900.0 << 3;
        QTest::newRow("2000") << 2000.0 << 4;
        QTest::newRow("nan") << qQNaN() << 1;
    }
    void columnsFor()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        QCOMPARE(ResourceListModel::columnsFor(width), columns);
    }

    // Header counts are those left after filter and query, and a group without a match loses its
    // header too. With two columns the four resources sort to Alpha cam, beta lamp, delta plug,
    // gamma cam and are cut into two rows of cards. In the query "lamp\x1flight" the escape ends
    // before the l, which is no hex digit, so it reads lamp, the control character 1F, then light.
    void filterAndSearch_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("empty");
        QTest::newRow("all, two columns") << "all"
                                          << "" << 2
                                          << QStringList{"H:Resources (4)",
                                                         "C:Alpha cam,beta lamp",
                                                         "C:delta plug,gamma cam",
                                                         "H:Services (1)",
                                                         "C:dns",
                                                         "H:Applications (1)",
                                                         "C:wiki"}
                                          << "";
        QTest::newRow("unhealthy")
            << "unhealthy"
            << "" << 4 << QStringList{"H:Resources (1)", "C:gamma cam", "H:Services (1)", "C:dns"}
            << "";
        // The query is trimmed and matched without regard to case. Of the two cameras only Alpha
        // cam is left, because gamma cam is offline and the filter drops it.
        QTest::newRow("healthy search")
            << "healthy"
            << " CAM " << 4 << QStringList{"H:Resources (1)", "C:Alpha cam"} << "";
        QTest::newRow("search by id")
            << "all"
            << "r5" << 1 << QStringList{"H:Applications (1)", "C:wiki"} << "";
        QTest::newRow("no match") << "all"
                                  << "kitchen" << 3 << QStringList{}
                                  << "No resources match your search.";
        // The keys are one text inside: a query never matches across two of them.
        QTest::newRow("across name and type")
            << "all"
            << "lamp\x1flight" << 3 << QStringList{} << "No resources match your search.";
        // wiki exists but is not unhealthy. As a query is set, the empty text speaks of the search
        // and not of the filter.
        QTest::newRow("no unhealthy match")
            << "unhealthy"
            << "wiki" << 3 << QStringList{} << "No resources match your search.";
    }
    // Nothing is settled before the rows are read, so the test also holds the model to matching a
    // list of six at once with its default threshold. Lowering that default to six or less would
    // make these rows late.
    void filterAndSearch()
    {
        QFETCH(QString, filter);
        QFETCH(QString, query);
        QFETCH(int, columns);
        QFETCH(QStringList, rows);
        QFETCH(QString, empty);
        ResourceListModel model;
        model.setResources(fixture(), false);
        model.setColumns(columns);
        model.setFilter(filter);
        model.setQuery(query);
        QCOMPARE(rowsOf(model), rows);
        QCOMPARE(model.emptyText(), empty);
    }

    void changesComeAsRows_data()
    {
        // The list size from which matching moves to the pool. Six resources stay below 1000 and
        // are matched inside the setter; with 0 a new filter or query goes to the pool whatever
        // the size.
        QTest::addColumn<int>("backgroundFrom");
        QTest::newRow("matched at once") << 1000;
        QTest::newRow("matched off the UI thread") << 0;
    }
    // Every change of filter, query, width or list comes as rows (the view keeps the rows that
    // stay), and leaves the rows a new model with the same settings would have.
    void changesComeAsRows()
    {
        QFETCH(int, backgroundFrom);
        ResourceListModel model;
        model.setBackgroundMatchFrom(backgroundFrom);
        // Checks the model's signals and indexes at every change, so rows inserted or removed
        // without a matching announcement fail the test even if the final rows are right.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Watches from before the first list is set, so the first fill has to arrive as inserted
        // rows too.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        model.setResources(fixture(), false);
        struct Step
        {
            QString filter;
            QString query;
            int columns;
        };
        // The steps narrow a query letter by letter, empty the list with "camx", widen it again,
        // then change filter and width together with the query. The last step returns to the
        // settings of the first, so rows must also come back to where they began.
        const Step steps[] = {
            {"all", "", 2},        {"all", "c", 2},
            {"all", "ca", 2},      {"all", "cam", 2},
            {"all", "camx", 2},    {"all", "a", 2},
            {"unhealthy", "a", 2}, {"healthy", "", 3},
            {"all", "", 1},        {"all", "lamp\x1flight", 1},
            {"all", "r", 4},       {"all", "", 2},
        };
        for (const Step &step : steps) {
            // The three setters follow one another without settling. With the background threshold
            // at 0 a later one can overtake a pass still running, and only the last state may show
            // in the end.
            model.setFilter(step.filter);
            model.setQuery(step.query);
            model.setColumns(step.columns);
            // The reference model gets the list first and keeps the default threshold, so its rows
            // are complete as soon as its setters return.
            ResourceListModel fresh;
            fresh.setResources(fixture(), false);
            fresh.setColumns(step.columns);
            fresh.setFilter(step.filter);
            fresh.setQuery(step.query);
            settleMatching();
            QCOMPARE(rowsOf(model), rowsOf(fresh));
            QCOMPARE(model.emptyText(), fresh.emptyText());
        }
        // A list read again replaces the rows' content in place.
        QList<ResourceModel> renamed = fixture();
        // "beta light" sorts where "beta lamp" did, between Alpha cam and delta plug, so only the
        // content of the row changes and not its place.
        renamed[0].name = QStringLiteral("beta light");
        model.setResources(renamed, false);
        QVERIFY(rowsOf(model).contains(QStringLiteral("C:Alpha cam,beta light")));
        QCOMPARE(resets.size(), 0);
    }

    // In a long list a new query or filter is matched on a pool thread: what shows meanwhile
    // is the shown query's, a newer change or a new list wins over a pass still running, and a
    // model gone meanwhile is not touched.
    void matchingOffTheUiThread()
    {
        ResourceListModel model;
        model.setBackgroundMatchFrom(0);
        model.setColumns(2);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Setting a list matches it at once even with the threshold at 0, so the rows can be read
        // on the next line. The spy below is made after this and counts only what lands later.
        model.setResources(fixture(), false);
        const QStringList all = rowsOf(model);
        QSignalSpy landed(&model, &ResourceListModel::rowsChanged);

        model.setQuery(QStringLiteral("cam"));
        QCOMPARE(model.query(), QStringLiteral("cam"));
        // The model already reports the new query, while its rows and its count of 6 still belong
        // to the empty query.
        QCOMPARE(rowsOf(model), all);
        QCOMPARE(model.resultCount(), 6);
        // Replaces a query whose pass has not landed. The empty text stays blank, since the rows
        // still shown are not empty. After settling exactly one change is counted: the pass for
        // "cam" was dropped instead of showing briefly.
        model.setQuery(QStringLiteral("no such"));
        QCOMPARE(model.emptyText(), QString());
        settleMatching();
        QCOMPARE(landed.size(), 1);
        QCOMPARE(rowsOf(model), QStringList{});
        QCOMPARE(model.emptyText(), QStringLiteral("No resources match your search."));

        // Back to nothing: until the pass lands the empty text is still the search's.
        model.setQuery(QString());
        QCOMPARE(model.emptyText(), QStringLiteral("No resources match your search."));
        settleMatching();
        QCOMPARE(rowsOf(model), all);

        // A new list while the pass over the old one runs: the list is matched at once and
        // the old pass (whose rows point into the old list) never lands.
        model.setQuery(QStringLiteral("lamp"));
        // Leaves out r1 and r2, and with them the only match for "lamp". Were the old pass to
        // land, it would bring in beta lamp's position from the longer list, and the comparison
        // after settling would fail.
        const QList<ResourceModel> fewer = fixture().mid(2);
        model.setResources(fewer, false);
        ResourceListModel fresh;
        fresh.setColumns(2);
        fresh.setResources(fewer, false);
        fresh.setQuery(QStringLiteral("lamp"));
        QCOMPARE(rowsOf(model), rowsOf(fresh));
        settleMatching();
        QCOMPARE(rowsOf(model), rowsOf(fresh));
        QCOMPARE(model.emptyText(), QStringLiteral("No resources match your search."));

        // Made on the heap so that it can be deleted while its pass may still be running. There is
        // no value to compare: the test passes if settling afterwards does not reach into the
        // deleted model.
        auto *gone = new ResourceListModel;
        gone->setBackgroundMatchFrom(0);
        gone->setResources(fixture(), false);
        gone->setFilter(QStringLiteral("unhealthy"));
        delete gone;
        settleMatching();
    }

    // The second argument of setResources says whether the list belongs to an area, which picks
    // the wording for an empty list. With resources present but all filtered out, the text names
    // the filter instead.
    void emptyTexts()
    {
        ResourceListModel model;
        model.setResources({}, false);
        QCOMPARE(model.emptyText(), QStringLiteral("No resources discovered yet."));
        model.setResources({}, true);
        QCOMPARE(model.emptyText(), QStringLiteral("No resources in this area."));
        // The same empty state leads to opposite results: the camera counts as offline and so is
        // not healthy, while the light in the second case is not counted as unhealthy.
        model.setResources({hubResource("r3", "gamma cam", "camera")}, false);
        model.setFilter(QStringLiteral("healthy"));
        QCOMPARE(model.emptyText(), QStringLiteral("No healthy resources."));
        model.setResources({hubResource("r1", "lamp", "light")}, false);
        model.setFilter(QStringLiteral("unhealthy"));
        QCOMPARE(model.emptyText(), QStringLiteral("No unhealthy resources."));
    }

    // The provider in the subtitle comes from the metadata, not from the provider id "p1" that
    // both resources carry.
    void cardContent()
    {
        ResourceModel one = hubResource("r1", "lamp", "light", R"({"online":true})");
        one.capabilities = {QStringLiteral("switch.on"), QStringLiteral("monitoring")};
        one.metadata = Json{{"provider", "tuya"}};
        ResourceModel none = hubResource("r2", "cam", "camera");
        none.capabilities = {QStringLiteral("camera.stream")};
        none.metadata = Json{{"provider", "onvif"}};
        ResourceListModel model;
        model.setResources({one, none}, false);
        model.setColumns(2);
        // Row 0 is the header, so the cards are in row 1. They are sorted by name: cam comes first
        // although it was given second.
        const QVariantList cards = model.index(1).data(ResourceListModel::CardsRole).toList();
        QCOMPARE(cards.size(), 2);
        const QVariantMap cam = cards[0].toMap();
        QCOMPARE(cam.value("subtitle").toString(), QStringLiteral("camera · onvif"));
        QCOMPARE(cam.value("statusLabel").toString(), QStringLiteral("Offline"));
        QCOMPARE(cam.value("inError").toBool(), true);
        QCOMPARE(cam.value("assetPath").toString(),
                 QStringLiteral("assets/images/devices/device-camera.png"));
        const QVariantMap lamp = cards[1].toMap();
        // Two capabilities give a count of 1, so not everything in the list counts as a function.
        // The camera's only capability is not counted either, and its subtitle then leaves the
        // part out rather than showing 0.
        QCOMPARE(lamp.value("subtitle").toString(), QStringLiteral("light · tuya · 1 functions"));
        QCOMPARE(lamp.value("statusLabel").toString(), QStringLiteral("Online"));
        QCOMPARE(lamp.value("inError").toBool(), false);
    }

    // A name of blanks alone is refused, and a description of blanks alone is stored as no
    // description. Other text is stored without the blanks around it.
    void areaEditor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<bool>("hasDescription");
        QTest::newRow("blank name") << "   "
                                    << "x" << false << "" << false;
        QTest::newRow("trimmed") << "  Home "
                                 << " Upstairs " << true << "Home" << true;
        QTest::newRow("blank description") << "Office"
                                           << "   " << true << "Office" << false;
    }
    void areaEditor()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(bool, saved);
        QFETCH(QString, storedName);
        QFETCH(bool, hasDescription);
        test::DatabaseFixture f;
        auto areas = std::make_shared<SqlAreaRepository>(f.db);
        const ResourcesBackend backend = ResourcesBackend::fromRepositories(
            std::make_shared<SqlResourceRepository>(f.db), areas);
        // No area given means a new one. The result tells whether anything was stored, and the
        // count below confirms that a refused name leaves no row.
        QCOMPARE(await(saveArea(backend, std::nullopt, name, description)), saved);
        const QList<AreaModel> all = await(areas->getAll());
        QCOMPARE(all.size(), saved ? 1 : 0);
        // The refused row ends here, as there is no stored area to look at.
        if (!saved)
            return;
        QCOMPARE(all[0].name, storedName);
        QCOMPARE(all[0].description.has_value(), hasDescription);
        QCOMPARE(QUuid::fromString(all[0].id).version(), QUuid::Random);
        // Editing keeps the id.
        const AreaModel created = all[0];
        // Passing the stored area turns the save into an update under its id. The empty
        // description clears the one stored before, as the "trimmed" row shows, which had one.
        QVERIFY(await(saveArea(backend, created, QStringLiteral("Renamed"), QString())));
        const QList<AreaModel> after = await(areas->getAll());
        QCOMPARE(after.size(), 1);
        QCOMPARE(after[0].id, created.id);
        QCOMPARE(after[0].name, QStringLiteral("Renamed"));
        QCOMPARE(after[0].description, std::nullopt);
    }

    // Areas are matched by id across two lists, and the model announces the smallest change that
    // leads from one to the other.
    void areaListKeepsRowsThatStay()
    {
        const auto area = [](const QString &id, const QString &name) {
            AreaModel a;
            a.id = id;
            a.name = name;
            return a;
        };
        AreaListModel model;
        model.setAreas({area("a", "Attic"), area("k", "Kitchen")});
        // Roll-ups are given by row, first the number of resources and then how many are
        // unhealthy: Attic has 2 with 1 unhealthy, Kitchen 3 with none.
        model.setRollups({AreaRollup{2, 1}, AreaRollup{3, 0}});
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);

        // A new area between two others is one inserted row; the others keep their roll-ups.
        model.setAreas({area("a", "Attic"), area("g", "Garden"), area("k", "Kitchen")});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(model.rollupAt(0), (AreaRollup{2, 1}));
        QCOMPARE(model.rollupAt(2), (AreaRollup{3, 0}));
        QCOMPARE(model.index(1).data(AreaListModel::NameRole).toString(), QStringLiteral("Garden"));

        // A deleted one is one removed row; a rename in place keeps the row.
        model.setAreas({area("g", "Garden"), area("k", "Kitchen & pantry")});
        QCOMPARE(resets.size(), 0);
        QCOMPARE(removals.size(), 1);
        QCOMPARE(model.index(1).data(AreaListModel::NameRole).toString(),
                 QStringLiteral("Kitchen & pantry"));
        // Kitchen moved from row 2 to row 1 and was renamed, yet its roll-up came along. This
        // shows that roll-ups stay with the area and not with the row number.
        QCOMPARE(model.rollupAt(1), (AreaRollup{3, 0}));

        // A rename that changes the order starts over.
        model.setAreas({area("k", "Basement"), area("g", "Garden")});
        // The ids go from g, k to k, g, an order that inserting or removing single rows does not
        // reach while keeping both, so one reset is expected.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.index(0).data(AreaListModel::AreaIdRole).toString(), QStringLiteral("k"));
    }

    // A first screen from a bounded read shows while the whole list is still on its way: the
    // whole list's beginning (the store orders as the list does, case folded), with headers
    // that count every resource; the whole list then takes its place.
    void firstScreenBeforeTheWholeList()
    {
        test::DatabaseFixture f;
        auto resources = std::make_shared<SqlResourceRepository>(f.db);
        auto areas = std::make_shared<SqlAreaRepository>(f.db);
        // Taken in turn by i % 4. For 150 entries the first two types occur 38 times and the last
        // two 37 times, which gives 38 + 37 = 75 resources (lights and cameras), 38 services and
        // 37 applications.
        const char *types[] = {"light", "network.service", "camera", "network.application"};
        QList<ResourceModel> many;
        for (int i = 0; i < 150; ++i) {
            // The number runs down as i runs up, from 149 to 000, so the list is stored in the
            // reverse of its shown order. Three padded digits make the order by text the same as
            // the order by number.
            const QString name = QString::fromLatin1(i % 2 ? "Dev %1" : "dev %1")
                                     .arg(149 - i, 3, 10, QLatin1Char('0'));
            many << hubResource(QStringLiteral("r%1").arg(i), name,
                                QString::fromLatin1(types[i % 4]));
        }
        await(resources->upsertAll(many));
        ResourcesBackend backend = ResourcesBackend::fromRepositories(resources, areas);
        auto firstLoads = std::make_shared<int>(0);
        // Does the bounded read and counts the calls, so that the reload further down can show
        // that none was made.
        backend.loadFirstResources = [db = f.db, firstLoads](std::optional<QString> context,
                                                             QStringList ranked, int limit) {
            ++*firstLoads;
            return readResourceListHead(db, context, ranked, limit);
        };
        auto gate = std::make_shared<Gate>();
        auto atGate = std::make_shared<int>(0);
        // A copy of the loader as it was, taken before the member is replaced. Calling through the
        // backend inside the new loader would make it call itself.
        const auto whole = backend.loadResources;
        // Reads the whole list and then holds it at the gate, which leaves the first screen
        // showing for as long as the test needs. The captures live in the stored lambda and not in
        // the coroutine, so the lambda has to outlive a load that is still waiting.
        backend.loadResources =
            [whole, gate,
             atGate](std::optional<QString> context) -> QCoro::Task<QList<ResourceModel>> {
            QList<ResourceModel> list = co_await whole(context);
            // Counted after the read and before the wait, so the count says how many loads have
            // reached the gate, not how many have passed it.
            ++*atGate;
            co_await gate->wait();
            co_return list;
        };
        ResourcesListController list(backend);
        ResourceListModel *model = list.model();
        model->setColumns(4);
        list.reload();
        QTRY_VERIFY(model->firstScreen());
        QVERIFY(list.loading());
        const QList<ResourceModel> first = model->visibleResources();
        // Only 64 of 150 resources are there, but the header below already says 75, more than the
        // cards on hand. The counts therefore come from the store and not from the rows loaded so
        // far.
        QCOMPARE(first.size(), 64);
        const QStringList firstRows = rowsOf(*model);
        QCOMPARE(firstRows.first(), QStringLiteral("H:Resources (75)"));

        gate->release();
        QTRY_VERIFY(!list.loading());
        QVERIFY(!model->firstScreen());
        const QList<ResourceModel> all = model->visibleResources();
        QCOMPARE(all.size(), 150);
        for (int i = 0; i < first.size(); ++i)
            QCOMPARE(first.at(i).id, all.at(i).id);
        const QStringList allRows = rowsOf(*model);
        // The last row of the first screen is left out of the comparison, as the bound may cut it
        // short where the whole list goes on.
        QCOMPARE(allRows.mid(0, firstRows.size() - 1), firstRows.mid(0, firstRows.size() - 1));
        QVERIFY(allRows.contains(QStringLiteral("H:Services (38)")));

        // A reload with the list shown keeps it instead of showing a first screen again.
        gate->open = false;
        list.reload();
        QTRY_VERIFY(list.loading());
        // The whole list has been read and waits at the gate: a first screen would have been
        // asked for by now.
        QTRY_COMPARE(*atGate, 2);
        QCOMPARE(*firstLoads, 1);
        QVERIFY(!model->firstScreen());
        QCOMPARE(model->resultCount(), 150);
        gate->release();
        QTRY_VERIFY(!list.loading());
    }

    // Nobody tells the panel about the changes below: they go straight to the repositories, and
    // the panel has to notice them. It does so later, hence the polling after each step.
    void areaPanelRollupsFollowAssignments()
    {
        test::DatabaseFixture f;
        auto resources = std::make_shared<SqlResourceRepository>(f.db);
        auto areas = std::make_shared<SqlAreaRepository>(f.db);
        await(resources->upsert(hubResource("r1", "lamp", "light", R"({"online":true})")));
        await(resources->upsert(hubResource("r2", "plug", "switch", R"({"online":true})")));
        await(areas->upsert({QStringLiteral("a1"), QStringLiteral("Home"), std::nullopt}));
        await(areas->assignResource(QStringLiteral("a1"), QStringLiteral("r1")));
        AreasPanelController panel(ResourcesBackend::fromRepositories(resources, areas));
        panel.start();
        QTRY_COMPARE(panel.status(), QStringLiteral("data"));
        QTRY_COMPARE(panel.model()->rollupAt(0), (AreaRollup{1, 0}));

        // Another page assigns, a pull takes a resource offline: the shown counts follow.
        await(areas->assignResource(QStringLiteral("a1"), QStringLiteral("r2")));
        QTRY_COMPARE(panel.model()->rollupAt(0), (AreaRollup{2, 0}));
        await(resources->upsert(hubResource("r2", "plug", "switch", R"({"online":false})")));
        // Two assigned, one unhealthy: the plug now says it is offline. Taking the lamp away next
        // leaves the plug alone, which gives one assigned and one unhealthy.
        QTRY_COMPARE(panel.model()->rollupAt(0), (AreaRollup{2, 1}));
        await(areas->unassignResource(QStringLiteral("a1"), QStringLiteral("r1")));
        QTRY_COMPARE(panel.model()->rollupAt(0), (AreaRollup{1, 1}));
    }

    // Four assignments are made to the first area, one of them to an id without a resource, while
    // the second area stays empty.
    void areaRollupsAndDelete()
    {
        test::DatabaseFixture f;
        auto resources = std::make_shared<SqlResourceRepository>(f.db);
        auto areas = std::make_shared<SqlAreaRepository>(f.db);
        const ResourcesBackend backend = ResourcesBackend::fromRepositories(resources, areas);
        await(resources->upsert(hubResource("r1", "lamp", "light", R"({"online":true})")));
        // Differs from the others in two ways: it belongs to the context "work", and its health
        // says healthy although its state has no online flag. The roll-up must count it both as a
        // resource and as the one issue, so the missing flag outweighs the stored health.
        await(resources->upsert(
            hubResource("r2", "cam", "camera", "{}", ResourceHealthStatus::healthy, "work")));
        await(resources->upsert(hubResource("r3", "plug", "switch", R"({"online":true})")));
        await(areas->upsert({QStringLiteral("a1"), QStringLiteral("Home"), std::nullopt}));
        await(areas->upsert(
            {QStringLiteral("a2"), QStringLiteral("Empty"), QStringLiteral("Nothing here")}));
        for (const char *id : {"r1", "r2", "r3", "gone"})
            await(areas->assignResource(QStringLiteral("a1"), QLatin1String(id)));

        // Handed in by the caller and expected back unchanged for an empty area, which has no
        // status colour of its own.
        const QColor muted(Qt::gray);
        // Every context counts; an id without a stored resource does not.
        const AreaRollup home = await(loadAreaRollup(backend, QStringLiteral("a1")));
        QCOMPARE(home, (AreaRollup{3, 1}));
        QCOMPARE(areaStatus(home, muted).label, QStringLiteral("1 issue"));
        QCOMPARE(areaStatus(home, muted).color, QColor::fromRgba(0xFFE53935));
        QCOMPARE(areaStatus({3, 2}, muted).label, QStringLiteral("2 issues"));
        QCOMPARE(areaStatus({3, 0}, muted).label, QStringLiteral("Healthy"));
        QCOMPARE(areaSubtitle({QStringLiteral("a1"), QStringLiteral("Home"), std::nullopt}, home),
                 QStringLiteral("3 resources"));
        const AreaRollup empty = await(loadAreaRollup(backend, QStringLiteral("a2")));
        QCOMPARE(empty, AreaRollup{});
        QCOMPARE(areaStatus(empty, muted).label, QStringLiteral("Empty"));
        QCOMPARE(areaStatus(empty, muted).color, muted);
        QCOMPARE(areaSubtitle({QStringLiteral("a2"), QStringLiteral("Empty"),
                               QStringLiteral("Nothing here")},
                              empty),
                 QStringLiteral("Nothing here"));
        // A description that is present but empty is treated like none, so the subtitle falls back
        // to the count, here in the singular.
        QCOMPARE(areaSubtitle({QStringLiteral("a2"), QStringLiteral("x"), QString()}, {1, 0}),
                 QStringLiteral("1 resource"));

        // The page: resources by name, the roll-up line, unassigning.
        AreaDetail detail = await(loadAreaDetail(backend, QStringLiteral("a1")));
        QCOMPARE(detail.area->name, QStringLiteral("Home"));
        QStringList names;
        for (const ResourceModel &r : detail.resources)
            names << r.name;
        QCOMPARE(names, (QStringList{"cam", "lamp", "plug"}));
        QCOMPARE(areaRollupLine(detail.resources),
                 QStringLiteral("3 resources · 2 online · 1 unhealthy"));
        // Removing the offline camera takes away the only unhealthy resource: 3, 2 online, 1
        // unhealthy becomes 2, 2 online, 0 unhealthy.
        await(backend.unassignResource(QStringLiteral("a1"), QStringLiteral("r2")));
        detail = await(loadAreaDetail(backend, QStringLiteral("a1")));
        QCOMPARE(areaRollupLine(detail.resources),
                 QStringLiteral("2 resources · 2 online · 0 unhealthy"));
        // An unknown id is not an error: the detail comes back without an area, which callers have
        // to check before using it.
        QVERIFY(!await(loadAreaDetail(backend, QStringLiteral("nope"))).area);

        // Deleting takes the assignments, never the resources.
        QCOMPARE(deleteAreaMessage(*detail.area), QStringLiteral("Delete \"Home\"?"));
        await(backend.removeArea(QStringLiteral("a1")));
        // Counts the rows of the assignment table directly, which also covers the assignment of
        // "gone" that no roll-up shows.
        QCOMPARE(f.count(QStringLiteral("resource_areas")), 0);
        QCOMPARE(await(resources->getAll()).size(), 3);
        QVERIFY(!await(areas->getById(QStringLiteral("a1"))));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// after it; without that its meta-object would be undefined when linking.
KESTRUNE_TEST(TestResourcesHub)
#include "tst_resources_hub.moc"
