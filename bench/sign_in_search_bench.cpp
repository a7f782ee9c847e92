// A returning user's search as they sign in. The test daemon is seeded at scale 2050 (79,950
// resources, about 133,000 search entries once events and providers are in); a first pull
// fills a new store and its search indexes are prepared, then the user signs out. Each round
// signs in again as the console does: a new connection to the store, and at once the sign-in's
// pull, the preparation of the indexes and the pages' full reads of the resources (the whole
// list and the active context's, read again whenever the resources change). From that moment
// the user types a word ("garden"), then a miss (a new text each round), one key every 150 ms,
// and again until all of that work has ended. Each key runs its search as the search overlay
// does (a new ticket, the older search given up) and is timed to its first screen: a screen of
// hits, the hits found when the first screen is due, or its whole answer ("No results" for a
// miss). A search still without a first screen when the next key comes is given up: it counts
// as "superseded", at the interval. Per kind of key, the median and the worst over the rounds,
// with what was still running when the worst was typed, and the wait before the search's own
// work (a job that does nothing, queued as the search is: on the searches' lane where the store
// has one); then the worst key of all.
//
//     sign_in_search_bench [--rounds N] [--scale S] [--interval MS] [--keys]
//
// --keys prints every key on a line of its own.
#include "pull_service.h"
#include "seeded_daemon.h"

#include "core/common/async.h"
#include "core/common/errors.h"
#include "core/database/app_database.h"
#include "core/search/search_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

using namespace kestrune;
using kestrune::test::SeededDaemon;

namespace {

void printLoad(const char *prefix = "")
{
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("%sload average %.1f %.1f %.1f\n", prefix, load[0], load[1], load[2]);
    std::fflush(stdout);
}

[[noreturn]] void fail(const QString &what)
{
    std::fprintf(stderr, "sign_in_search_bench: %s\n", qPrintable(what));
    std::_Exit(1);
}

/// Runs the task in an event loop until it ends; fails the bench on its error.
template<typename Task> void runToEnd(Task task, const char *what)
{
    QEventLoop loop;
    QString failure;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        loop.quit();
    };
    auto running = run();
    loop.exec();
    if (!failure.isEmpty())
        fail(QString::fromLatin1(what) + QStringLiteral(": ") + failure);
}

/// One key's search, timed from the key to its first screen.
struct Key
{
    std::string kind; // "word" or "miss"
    QString text;
    int round = 0;
    double firstScreenMs = -1;
    // When a job that does nothing, queued as the key's search is, began on the store's worker:
    // the wait the search had before its own work.
    std::shared_ptr<std::atomic<qint64>> probeAt = std::make_shared<std::atomic<qint64>>(-1);
    qint64 issuedAt = 0;
    bool superseded = false;
    qsizetype hits = 0;
    bool pulling = false;
    bool preparing = false;
    bool reading = false;
};

/// Queues the probe as a search is queued: ahead of the other jobs where the store has a lane for
/// searches, else behind them.
template<typename Db>
void queueProbe(Db &db, std::shared_ptr<std::atomic<qint64>> at, const QElapsedTimer *clock)
{
    auto job = [at, clock](sql::SqlConnection &) { at->store(clock->nsecsElapsed()); };
    if constexpr (requires { db.runInteractive(job); })
        detach(db.runInteractive(job));
    else
        detach(db.run(job));
}

double medianOf(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 5;
    int scale = 2050;
    int interval = 150;
    bool eachKey = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray option(argv[i]);
        if (option == "--keys") {
            eachKey = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const int value = std::max(1, std::atoi(argv[i + 1]));
        if (option == "--rounds")
            rounds = value;
        else if (option == "--scale")
            scale = value;
        else if (option == "--interval")
            interval = value;
        ++i;
    }

    SeededDaemon daemon(QStringLiteral(KESTRUNE_TEST_DAEMON_DIR));
    daemon.setEnv(QStringLiteral("KESTRUNE_TEST_MEDIA"), QStringLiteral("0"));
    daemon.setEnv(QStringLiteral("KESTRUNE_TEST_RTSP"), QStringLiteral("0"));
    daemon.setEnv(QStringLiteral("KESTRUNE_TEST_SEED_SCALE"), QString::number(scale));
    if (daemon.startAndWait().isEmpty())
        fail(QStringLiteral("the test daemon did not start"));
    const RuntimeConfig config{true, daemon.url(), SeededDaemon::token()};

    // The full store, as a user who signed out left it.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("user.sqlite"));
    qsizetype resources = 0;
    qsizetype entries = 0;
    {
        auto db = std::make_shared<AppDatabase>(sql::DatabaseLocation::file(path));
        const auto sync = bench::pullServiceFor(db);
        runToEnd(sync->syncAll(config), "the first pull");
        SearchService search(db);
        runToEnd(search.prepare(), "the first preparation");
        QList<sql::SqlRow> counts;
        runToEnd(
            [&]() -> QCoro::Task<> {
                auto select =
                    db->customSelect(QStringLiteral("SELECT (SELECT count(*) FROM resources), "
                                                    "(SELECT count(*) FROM search_index)"));
                counts = co_await std::move(select);
            }(),
            "counting");
        resources = counts.first().at(0).integer();
        entries = counts.first().at(1).integer();
        runToEnd(db->close(), "closing");
    }
    std::printf("sign_in_search_bench: scale %d, %lld resources, %lld search entries, %d rounds, "
                "a key every %d ms\n",
                scale, qlonglong(resources), qlonglong(entries), rounds, interval);
    printLoad();

    const QString word = QStringLiteral("garden");
    // A deque: the searches under way hold their key's address.
    std::deque<Key> keys;
    std::vector<double> pullMs;
    std::vector<double> prepareMs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        auto db = std::make_shared<AppDatabase>(sql::DatabaseLocation::file(path));
        const auto sync = bench::pullServiceFor(db);
        auto repository = std::make_shared<SqlResourceRepository>(db);
        auto search = std::make_shared<SearchService>(db);
        bool pulling = true;
        bool preparing = true;
        int reads = 0;
        bool readAgain = false;
        std::function<void()> readPages;
        // The pages' reads: the whole list and the active context's, one pair at a time, again
        // once more after any change of the resources.
        readPages = [&] {
            if (reads > 0) {
                readAgain = true;
                return;
            }
            reads = 2;
            for (const std::optional<QString> &context :
                 {std::optional<QString>(), std::optional<QString>(QStringLiteral("personal"))}) {
                detach([](std::shared_ptr<SqlResourceRepository> repository,
                          std::optional<QString> context, int *reads, bool *again,
                          std::function<void()> *next) -> QCoro::Task<> {
                    auto read = repository->getAll(std::nullopt, context);
                    co_await std::move(read);
                    if (--*reads == 0 && std::exchange(*again, false))
                        (*next)();
                }(repository, context, &reads, &readAgain, &readPages));
            }
        };
        const auto watching = QObject::connect(db.get(), &sql::SqlDatabase::tablesChanged,
                                               [&](const QSet<QString> &tables) {
                                                   if (tables.contains(QStringLiteral("resources")))
                                                       readPages();
                                               });
        double pulledMs = -1;
        double preparedMs = -1;
        detach([](RuntimeSyncService *sync, RuntimeConfig config, bool *flag, double *at,
                  QElapsedTimer *clock) -> QCoro::Task<> {
            auto pull = sync->syncAll(config);
            co_await std::move(pull);
            *flag = false;
            *at = clock->nsecsElapsed() / 1e6;
        }(sync.get(), config, &pulling, &pulledMs, &clock));
        detach([](std::shared_ptr<SearchService> search, bool *flag, double *at,
                  QElapsedTimer *clock) -> QCoro::Task<> {
            auto prepare = search->prepare();
            co_await std::move(prepare);
            *flag = false;
            *at = clock->nsecsElapsed() / 1e6;
        }(search, &preparing, &preparedMs, &clock));
        readPages();

        // The keys, typed until the sign-in's work has ended, a word and a miss at least.
        const QString miss = QStringLiteral("zqv%1x").arg(round);
        std::shared_ptr<SearchTicket> ticket;
        std::shared_ptr<std::atomic<qint64>> shownAt;
        qint64 issuedAt = 0;
        Key *current = nullptr;
        // Closes the key before the next one: superseded when it has shown nothing.
        const auto close = [&] {
            if (!current)
                return;
            const qint64 shown = shownAt->load();
            if (shown >= 0) {
                current->firstScreenMs = (shown - issuedAt) / 1e6;
            } else {
                current->superseded = true;
                current->firstScreenMs = (clock.nsecsElapsed() - issuedAt) / 1e6;
                ticket->cancelled = true;
            }
            current = nullptr;
        };
        int typed = 0;
        bool missTyped = false;
        for (int cycle = 0; !missTyped || pulling || preparing || reads > 0; ++cycle) {
            const bool isMiss = cycle % 2 == 1;
            const QString text = isMiss ? miss : word;
            for (qsizetype length = 1; length <= text.size(); ++length) {
                // The key is due `interval` after the one before it.
                const qint64 due = qint64(typed) * interval * 1000000;
                if (const qint64 wait = due - clock.nsecsElapsed(); wait > 0) {
                    QEventLoop loop;
                    QTimer::singleShot(int(wait / 1000000), Qt::PreciseTimer, &loop,
                                       &QEventLoop::quit);
                    loop.exec();
                }
                close();
                ++typed;
                Key key;
                key.kind = isMiss ? "miss" : "word";
                key.text = text.left(length);
                key.round = round;
                key.pulling = pulling;
                key.preparing = preparing;
                key.reading = reads > 0;
                keys.push_back(key);
                current = &keys.back();
                current->issuedAt = clock.nsecsElapsed();
                queueProbe(*db, current->probeAt, &clock);
                ticket = std::make_shared<SearchTicket>();
                shownAt = std::make_shared<std::atomic<qint64>>(-1);
                issuedAt = clock.nsecsElapsed();
                ticket->firstHits = [shown = shownAt, &clock](const QList<SearchResult> &) {
                    qint64 expected = -1;
                    shown->compare_exchange_strong(expected, clock.nsecsElapsed());
                };
                detach(
                    [](std::shared_ptr<SearchService> search, QString text,
                       std::shared_ptr<SearchTicket> ticket,
                       std::shared_ptr<std::atomic<qint64>> shown, QElapsedTimer *clock,
                       Key *key) -> QCoro::Task<> {
                        auto searching = search->search(text, std::nullopt, ticket);
                        const QList<SearchResult> hits = co_await std::move(searching);
                        qint64 expected = -1;
                        shown->compare_exchange_strong(expected, clock->nsecsElapsed());
                        if (!ticket->cancelled)
                            key->hits = hits.size();
                    }(search, text.left(length), ticket, shownAt, &clock, current),
                    [](std::exception_ptr) {}); // given up by the next key
            }
            missTyped = missTyped || isMiss;
        }
        pullMs.push_back(pulledMs);
        prepareMs.push_back(preparedMs);
        QObject::disconnect(watching);
        // The last key: its answer, however long it takes.
        while (shownAt->load() < 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        close();
        runToEnd(db->close(), "closing");
    }

    if (eachKey) {
        for (const Key &key : keys)
            std::printf("round %d %-8s %7.1f ms%s %5lld hits%s%s%s\n", key.round,
                        qPrintable(key.text), key.firstScreenMs,
                        key.superseded ? " superseded" : "", qlonglong(key.hits),
                        key.pulling ? " pull" : "", key.preparing ? " preparation" : "",
                        key.reading ? " page reads" : "");
    }
    std::printf("from sign-in, the pull ended at %.0f ms, the preparation at %.0f ms (medians)\n",
                medianOf(pullMs), medianOf(prepareMs));
    std::printf("%-34s %6s %10s %10s %10s  %s\n", "keys", "count", "median", "max", "superseded",
                "worst key (round; running when typed)");
    const Key *worstOfAll = nullptr;
    for (const char *kind : {"word", "miss"}) {
        for (const bool busy : {true, false}) {
            std::vector<double> times;
            std::vector<double> waits;
            int superseded = 0;
            const Key *worst = nullptr;
            for (const Key &key : keys) {
                if (key.kind != kind || (key.pulling || key.preparing || key.reading) != busy)
                    continue;
                times.push_back(key.firstScreenMs);
                if (key.probeAt->load() >= 0)
                    waits.push_back((key.probeAt->load() - key.issuedAt) / 1e6);
                superseded += key.superseded;
                if (!worst || key.firstScreenMs > worst->firstScreenMs)
                    worst = &key;
                if (!worstOfAll || key.firstScreenMs > worstOfAll->firstScreenMs)
                    worstOfAll = &key;
            }
            if (times.empty())
                continue;
            const std::string name =
                std::string(kind) + (busy ? ", sign-in work running" : ", after it");
            std::printf("%-34s %6zu %7.1f ms %7.1f ms %10d  \"%s\" (%d;%s%s%s)\n", name.c_str(),
                        times.size(), medianOf(times), worst->firstScreenMs, superseded,
                        qPrintable(worst->text), worst->round, worst->pulling ? " pull" : "",
                        worst->preparing ? " preparation" : "",
                        worst->reading ? " page reads" : "");
            std::printf("%-34s %6zu %7.1f ms %7.1f ms\n", "  its wait for the store's worker",
                        waits.size(), medianOf(waits),
                        waits.empty() ? -1.0 : *std::max_element(waits.begin(), waits.end()));
        }
    }
    if (worstOfAll)
        std::printf("worst key of all: \"%s\", %.1f ms%s (%zu keys)\n",
                    qPrintable(worstOfAll->text), worstOfAll->firstScreenMs,
                    worstOfAll->superseded ? ", superseded" : "", keys.size());
    printLoad();
    std::_Exit(0);
}
