#include "app/container_services.h"
#include "app/global_search_model.h"
#include "await.h"
#include "call_gate.h"
#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/container/container.h"
#include "core/database/app_database_provider.h"
#include "core/repositories/sql_resource_repository.h"
#include "core/services/active_context.h"
#include "temp_data_dir.h"
#include "test_main.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>

#include <cstddef>
#include <map>
#include <new>

using namespace kestrune;

namespace {

/// A search service whose answers the test releases one by one, in any order.
class ControlledSearch
{
public:
    struct Pending
    {
        QString query;
        std::shared_ptr<QList<SearchHit>> hits = std::make_shared<QList<SearchHit>>();
        std::shared_ptr<bool> fail = std::make_shared<bool>(false);
        std::shared_ptr<test::CallGate> gate = std::make_shared<test::CallGate>();
        // Set once the answer has gone back to the model (which takes it in the same step).
        std::shared_ptr<bool> delivered = std::make_shared<bool>(false);
        std::shared_ptr<SearchTicket> ticket;
    };

    GlobalSearchModel::Search function()
    {
        return [this](QString query,
                      std::shared_ptr<SearchTicket> ticket) -> QCoro::Task<QList<SearchHit>> {
            Pending pending;
            pending.query = query;
            pending.ticket = ticket;
            calls.push_back(pending);
            co_await pending.gate->wait();
            *pending.delivered = true;
            if (*pending.fail)
                throw StateError("No active user");
            const QList<SearchHit> hits = *pending.hits;
            co_return hits;
        };
    }
    void answer(int index, QList<SearchHit> hits)
    {
        *calls[index].hits = std::move(hits);
        calls[index].gate->release();
    }
    void fail(int index)
    {
        *calls[index].fail = true;
        calls[index].gate->release();
    }
    bool delivered(int index) const { return *calls[index].delivered; }

    std::vector<Pending> calls;
};

QStringList titles(const GlobalSearchModel &model)
{
    QStringList out;
    for (const SearchHit &hit : model.results())
        out << hit.title;
    return out;
}

} // namespace

class TestGlobalSearchModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyQueryShowsTheHintAndSearchesNothing()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        QCOMPARE(model.status(), QStringLiteral("hint"));
        model.setQuery("");
        QCOMPARE(model.status(), QStringLiteral("hint"));
        QVERIFY(search.calls.empty());
        // Blanks are searched as typed.
        model.setQuery("  ");
        QCOMPARE(search.calls.size(), size_t(1));
        QCOMPARE(search.calls[0].query, QStringLiteral("  "));
        QCOMPARE(model.status(), QStringLiteral("loading"));
    }

    void onlyTheNewestSearchCounts()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        model.setQuery("l");
        model.setQuery("la");
        model.setQuery("lam");
        QCOMPARE(search.calls.size(), size_t(3));
        search.answer(2, {{"resource", "Lamp", "/resources/lamp"}});
        QTRY_COMPARE(model.status(), QStringLiteral("results"));
        QCOMPARE(titles(model), QStringList{"Lamp"});
        // Older searches that end later change nothing.
        search.answer(0, {{"resource", "Lounge", "/resources/l"}});
        search.answer(1, {});
        QTRY_VERIFY(search.delivered(0) && search.delivered(1));
        QCOMPARE(titles(model), QStringList{"Lamp"});

        // While a later search runs the previous results stay.
        model.setQuery("lamp");
        QCOMPARE(model.status(), QStringLiteral("results"));
        QCOMPARE(titles(model), QStringList{"Lamp"});
        search.answer(3, {});
        QTRY_COMPARE(model.status(), QStringLiteral("empty"));

        // Clearing shows the hint; a late answer for the old query is dropped.
        model.setQuery("x");
        model.reset();
        search.answer(4, {{"query", "x", "/search"}});
        QTRY_VERIFY(search.delivered(4));
        QCOMPARE(model.status(), QStringLiteral("hint"));
        QVERIFY(model.results().isEmpty());
    }

    void failureDropsResultsAndShowsTheIndicator()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        model.setQuery("a");
        search.answer(0, {{"alert", "Disk full", "/alerts"}});
        QTRY_COMPARE(model.status(), QStringLiteral("results"));
        model.setQuery("ab");
        search.fail(1);
        QTRY_COMPARE(model.status(), QStringLiteral("loading"));
        QVERIFY(model.results().isEmpty());
    }

    void rowsCarryTheIconOfTheirType()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        model.setQuery("q");
        search.answer(0, {{"resource", "a", "/r"},
                          {"alert", "b", "/a"},
                          {"event", "c", "/e"},
                          {"provider", "d", "/p"},
                          {"query", "e", "/q"}});
        QTRY_COMPARE(model.results().size(), 5);
        QStringList icons;
        QAbstractItemModel *rows = model.resultModel();
        const int icon = rows->roleNames().key("hitIcon");
        for (int i = 0; i < rows->rowCount(); ++i)
            icons << rows->index(i, 0).data(icon).toString();
        QCOMPARE(icons,
                 (QStringList{"devices", "notifications_active", "timeline", "hub", "search"}));
    }

    // What main builds: the root's search reads the signed-in user's store and the active
    // context, so the overlay finds what the store holds.
    void productionSearchUsesTheStoreAndTheActiveContext()
    {
        test::TempDataDir home;
        Container container;
        container.notifier(activeUserIdProvider)->set(QStringLiteral("u1"));
        auto db = container.read(appDatabaseProvider);
        for (const QString context : {QStringLiteral("personal"), QStringLiteral("work")}) {
            ResourceModel r;
            r.id = QStringLiteral("kettle-") + context;
            r.providerId = QStringLiteral("p1");
            r.externalId = r.id;
            r.contextId = context;
            r.name = QStringLiteral("Kettle plug ") + context;
            r.type = QStringLiteral("switch");
            test::await(SqlResourceRepository(db).upsert(r));
        }

        const KestruneApp::Services services = containerServices(container);
        QVERIFY(services.search);
        GlobalSearchModel model(services.search);
        model.setQuery(QStringLiteral("kettle"));
        QTRY_COMPARE(model.status(), QStringLiteral("results"));
        QCOMPARE(titles(model), (QStringList{QStringLiteral("Kettle plug personal"),
                                             QStringLiteral("Kettle plug work")}));
        QCOMPARE(model.results().first().route, QStringLiteral("/resources/kettle-personal"));

        test::await(container.notifier(activeContextProvider)->set(QStringLiteral("work")));
        model.setQuery(QStringLiteral("KETTLE"));
        QTRY_COMPARE(titles(model), QStringList{QStringLiteral("Kettle plug work")});
    }

    // A new query cancels the search before; the first hits show before the rest, which is then
    // added as rows after them.
    void newQueryCancelsAndFirstHitsShowFirst()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        model.setQuery("l");
        model.setQuery("la");
        QVERIFY(search.calls[0].ticket->cancelled);
        QVERIFY(!search.calls[1].ticket->cancelled);
        const QList<SearchHit> hits = {{"resource", "Lamp 1", "/resources/1"},
                                       {"resource", "Lamp 2", "/resources/2"},
                                       {"resource", "Lamp 3", "/resources/3"}};
        // The old search's first hits are not shown.
        search.calls[0].ticket->firstHits(hits.mid(0, 1));
        QSignalSpy inserted(model.resultModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model.resultModel(), &QAbstractItemModel::rowsRemoved);
        search.calls[1].ticket->firstHits(hits.mid(0, 2));
        QTRY_COMPARE(model.results().size(), 2);
        QCOMPARE(model.status(), QStringLiteral("results"));
        search.answer(1, hits);
        QTRY_COMPARE(model.results().size(), 3);
        QCOMPARE(inserted.size(), 2);
        QCOMPARE(inserted.at(1).at(1).toInt(), 2);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(titles(model), (QStringList{"Lamp 1", "Lamp 2", "Lamp 3"}));
    }

    // The rows both lists have change in place (the view keeps their delegates); only the
    // difference in length is inserted or removed. Each step is checked by Qt's model tester.
    void hitsChangeByRows_data()
    {
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("next");
        // First and last row of each change, or none.
        QTest::addColumn<QList<int>>("inserted");
        QTest::addColumn<QList<int>>("removed");
        QTest::addColumn<QList<int>>("changed");
        const QList<int> none;
        QTest::newRow("rest of the same search")
            << QStringList{"a", "b"} << QStringList{"a", "b", "c"} << QList<int>{2, 2} << none
            << none;
        QTest::newRow("another query, more hits")
            << QStringList{"a", "b"} << QStringList{"x", "y", "z"} << QList<int>{2, 2} << none
            << QList<int>{0, 1};
        QTest::newRow("another query, fewer hits") << QStringList{"a", "b", "c"} << QStringList{"x"}
                                                   << none << QList<int>{1, 2} << QList<int>{0, 0};
        QTest::newRow("same length")
            << QStringList{"a", "b"} << QStringList{"x", "b"} << none << none << QList<int>{0, 1};
        QTest::newRow("first hits alike, fewer")
            << QStringList{"a", "b", "c"} << QStringList{"a", "b"} << none << QList<int>{2, 2}
            << none;
        QTest::newRow("all gone") << QStringList{"a", "b"} << QStringList{} << none
                                  << QList<int>{0, 1} << none;
        QTest::newRow("from none")
            << QStringList{} << QStringList{"a"} << QList<int>{0, 0} << none << none;
    }
    void hitsChangeByRows()
    {
        QFETCH(QStringList, shown);
        QFETCH(QStringList, next);
        QFETCH(QList<int>, inserted);
        QFETCH(QList<int>, removed);
        QFETCH(QList<int>, changed);
        const auto hits = [](const QStringList &titles) {
            QList<SearchHit> out;
            for (const QString &title : titles)
                out.append({"resource", title, "/resources/" + title});
            return out;
        };
        GlobalSearchResults model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setHits(hits(shown));
        QSignalSpy insertedSpy(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removedSpy(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changedSpy(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
        model.setHits(hits(next));

        const auto range = [](const QSignalSpy &spy, int first, int last) {
            QList<int> out;
            for (const QList<QVariant> &call : spy) {
                const QVariant a = call.at(first), b = call.at(last);
                out << (a.canConvert<QModelIndex>() ? a.value<QModelIndex>().row() : a.toInt())
                    << (b.canConvert<QModelIndex>() ? b.value<QModelIndex>().row() : b.toInt());
            }
            return out;
        };
        QCOMPARE(range(insertedSpy, 1, 2), inserted);
        QCOMPARE(range(removedSpy, 1, 2), removed);
        QCOMPARE(range(changedSpy, 0, 1), changed);
        QCOMPARE(resetSpy.size(), 0);
        QStringList titles;
        for (int i = 0; i < model.rowCount(); ++i)
            titles << model.index(i).data(GlobalSearchResults::TitleRole).toString();
        QCOMPARE(titles, next);
    }

    // The whole outcome ranks the hits its own way, but the rows already on screen keep their
    // places: a click aimed at a shown row never lands on another hit.
    void shownFirstHitsKeepTheirRows()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        model.setQuery("kettle");
        search.calls[0].ticket->firstHits({{"resource", "Kettle plug", "/resources/kettle"},
                                           {"event", "Kettle on", "/events/1"}});
        QTRY_COMPARE(titles(model), (QStringList{"Kettle plug", "Kettle on"}));
        search.answer(0, {{"alert", "Kettle hot", "/alerts/1"},
                          {"event", "Kettle on", "/events/1"},
                          {"resource", "Kettle plug", "/resources/kettle"}});
        QTRY_COMPARE(titles(model), (QStringList{"Kettle plug", "Kettle on", "Kettle hot"}));

        // A shown hit the whole outcome no longer has goes; one with the same route but another
        // title is a new hit.
        model.setQuery("lamp");
        search.calls[1].ticket->firstHits({{"resource", "Lamp", "/resources/lamp"},
                                           {"resource", "Lamp 2", "/resources/lamp2"},
                                           {"event", "Lamp on", "/events/2"}});
        QTRY_COMPARE(titles(model), (QStringList{"Lamp", "Lamp 2", "Lamp on"}));
        search.answer(1, {{"event", "Lamp on", "/events/2"},
                          {"resource", "Lamp (hall)", "/resources/lamp2"},
                          {"resource", "Lamp", "/resources/lamp"}});
        QTRY_COMPARE(titles(model), (QStringList{"Lamp", "Lamp on", "Lamp (hall)"}));
    }

    // First hits on screen are an outcome: the next keystroke keeps them until its own, rather
    // than blanking the list for the indicator.
    void firstHitsStayUntilTheNextOutcome()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        model.setQuery("l");
        search.calls[0].ticket->firstHits({{"resource", "Lamp", "/resources/lamp"}});
        QTRY_COMPARE(model.status(), QStringLiteral("results"));
        model.setQuery("la");
        QCOMPARE(model.status(), QStringLiteral("results"));
        QCOMPARE(titles(model), QStringList{"Lamp"});
        search.answer(1, {{"resource", "Lava lamp", "/resources/lava"}});
        QTRY_COMPARE(titles(model), QStringList{"Lava lamp"});
    }

    // Blank rows for a view to make its delegates from: only while no query is typed, under the
    // hint, and never mixed into a query's outcome.
    void blankRowsOnlyUnderTheHint()
    {
        ControlledSearch search;
        GlobalSearchModel model(search.function());
        QAbstractItemModelTester tester(model.resultModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy outcomes(&model, &GlobalSearchModel::resultsChanged);
        model.prepareRows(3);
        model.prepareRows(5);
        QCOMPARE(model.resultModel()->rowCount(), 5);
        QCOMPARE(model.status(), QStringLiteral("hint"));
        QCOMPARE(outcomes.size(), 0);
        model.prepareRows(-1);
        QCOMPARE(model.resultModel()->rowCount(), 0);

        // A query drops them at once: the indicator shows, then only the query's hits.
        model.prepareRows(4);
        model.setQuery("l");
        QCOMPARE(model.status(), QStringLiteral("loading"));
        QCOMPARE(model.resultModel()->rowCount(), 0);
        model.prepareRows(4);
        QCOMPARE(model.resultModel()->rowCount(), 0);
        search.answer(0, {{"resource", "Lamp", "/resources/lamp"}});
        QTRY_COMPARE(titles(model), QStringList{"Lamp"});
        model.prepareRows(4);
        QCOMPARE(titles(model), QStringList{"Lamp"});

        // Back to the hint: none until asked for again.
        model.reset();
        QCOMPARE(model.resultModel()->rowCount(), 0);
        model.prepareRows(2);
        QCOMPARE(model.resultModel()->rowCount(), 2);
    }

    void aSearchEndingAfterTheModelIsGoneIsDropped()
    {
        // A second model made where the first one was, at the same stage of its own search:
        // the first one's late answer must not land in it.
        alignas(GlobalSearchModel) std::byte storage[sizeof(GlobalSearchModel)];
        ControlledSearch search;
        auto *first = new (storage) GlobalSearchModel(search.function());
        first->setQuery("a");
        first->~GlobalSearchModel();
        QVERIFY(search.calls[0].ticket->cancelled);

        ControlledSearch other;
        auto *second = new (storage) GlobalSearchModel(other.function());
        const auto end = qScopeGuard([second] { second->~GlobalSearchModel(); });
        second->setQuery("b");
        search.answer(0, {{"resource", "a", "/r"}});
        QTRY_VERIFY(search.delivered(0));
        QCOMPARE(second->status(), QStringLiteral("loading"));
        QVERIFY(second->results().isEmpty());
        other.answer(0, {{"resource", "b", "/r"}});
        QTRY_COMPARE(titles(*second), QStringList{"b"});
    }
};

KESTRUNE_TEST(TestGlobalSearchModel)
#include "tst_global_search_model.moc"
