// Search index rebuild and global search over a store of realistic size. At size 1: 5,000
// resources, 200 providers and 20,000 events (25,200 index entries); size N has N times as
// many rows, while the common word stays on 5,000 resources. For each size given it prints the
// rebuild (after one warm-up) and, for every kind of query with and without a context, the
// median, 99th percentile and maximum of many searches and when their first screen of hits was
// ready; with two sizes or more, the ratio of each figure to the first size's. The cold path
// has rows of its own: "cold:" a new connection's first search, unprepared and once prepared as
// at sign-in (with the preparation, alone and with the longest wait of another job during it),
// "while preparing:" searches typed from the start of a new connection's preparation (each to
// its first screen, its hits checked against the prepared search's), and "after:" the search
// right after a write or a pull, paired with the one just before it.
//
//     search_bench [--samples N] [size...]      e.g. search_bench 1 4
#include "core/common/async.h"
#include "core/database/app_database.h"
#include "core/search/search_index_service.h"
#include "core/search/search_service.h"

#include "await.h"

#include "raw_sqlite.h"
#include "search_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

using namespace kestrune;
using namespace kestrune::bench;
using test::await;

namespace {

constexpr int kRebuilds = 20;
constexpr int kColdRounds = 5;
int kSamples = 100;

// CPU time of the whole process (all threads) in ms: unlike wall time, it does not grow with the
// load that other programs put on the machine.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

struct Figure
{
    double median = 0;
    double p99 = 0;
    double max = 0;
    // When the first screen of hits was ready (median), where there were that many.
    double firstMedian = -1;
    double firstMax = -1;
    double cpuMedian = 0;
    qsizetype hits = 0;
    // Which sample was the slowest, from 1: a first-time cost shows as sample 1.
    qsizetype slowest = 0;
};

Figure figure(const std::vector<double> &times, const std::vector<double> &cpu, qsizetype hits,
              const std::vector<double> &first = {})
{
    const auto max = std::max_element(times.begin(), times.end());
    return {medianOf(times),
            percentile(times, 0.99),
            *max,
            first.empty() ? -1 : medianOf(first),
            first.empty() ? -1 : *std::max_element(first.begin(), first.end()),
            medianOf(cpu),
            hits,
            max - times.begin() + 1};
}

struct Query
{
    const char *name;
    // %1 is the sample's number, so that a miss is never an earlier miss's recorded text.
    const char *text;
};

// Hit counts that grow with the size: one character in (nearly) every entry, the words every
// resource or every event holds.
const Query kQueries[] = {
    {"one hit", "sensor 4242 "},
    {"about 100 hits", "sensor 42"},
    {"common word (5,000 resources)", "hall"},
    {"provider", "provider 7"},
    {"miss (falls back to the tables)", "missing-%1-text"},
    {"two characters", "42"},
    {"one character (nearly every entry)", "s"},
    {"one character, few entries", "7"},
    {"word of every resource", "sensor"},
    {"word of every event", "state"},
};

using Figures = std::map<std::string, Figure>;

// One search, timed: wall and CPU time, and when its first screen of hits was ready (where it
// had one); gives the number of hits.
qsizetype timedSearch(QElapsedTimer &timer, SearchService &service, const QString &text,
                      const std::optional<QString> &context, std::vector<double> &wall,
                      std::vector<double> &cpuUsed, std::vector<double> *first)
{
    auto ticket = std::make_shared<SearchTicket>();
    auto at = std::make_shared<std::atomic<qint64>>(-1);
    timer.restart();
    ticket->firstHits = [at, &timer](const QList<SearchResult> &) {
        at->store(timer.nsecsElapsed());
    };
    const double cpu = cpuMs();
    const qsizetype found =
        await(service.search(text, context, ticket), std::chrono::minutes(1)).size();
    wall.push_back(timer.nsecsElapsed() / 1e6);
    cpuUsed.push_back(cpuMs() - cpu);
    if (first && at->load() >= 0)
        first->push_back(at->load() / 1e6);
    return found;
}

// Rows that time a search, rather than a rebuild, a preparation or a write.
bool isSearch(const std::string &name)
{
    for (const char *other :
         {"rebuild", "cold: preparing", "cold: longest", "after: write", "after: every"}) {
        if (name.rfind(other, 0) == 0)
            return false;
    }
    return true;
}

Figures run(int size)
{
    QTemporaryDir dir;
    auto db = std::make_shared<AppDatabase>(
        sql::DatabaseLocation::file(dir.filePath(QStringLiteral("bench.sqlite"))));
    fill(*db, size);

    Figures figures;
    SearchIndexService index(db);
    std::vector<double> first;
    std::vector<double> firstCpu;
    std::vector<double> rebuilds;
    std::vector<double> rebuildsCpu;
    std::vector<double> quick;
    std::vector<double> quickCpu;
    QElapsedTimer timer;
    for (int i = 0; i <= kRebuilds * 2; ++i) {
        // Odd samples follow a change of one resource's name, so the whole index is written
        // again; even ones follow no change, which only drops the recorded queries.
        const bool changed = i % 2 == 1;
        if (changed) {
            const QString name = QStringLiteral("Sensor 0 hall") + QString(i % 4, QLatin1Char(' '));
            await(
                db->customStatement(QStringLiteral("UPDATE resources SET name = ? WHERE id = 'r0'"),
                                    {name}, {QStringLiteral("resources")}));
        }
        timer.start();
        const double cpu = cpuMs();
        await(index.rebuild(), std::chrono::minutes(5));
        const double wall = timer.nsecsElapsed() / 1e6;
        const double used = cpuMs() - cpu;
        // The first one is the warm-up; it also builds the connection's trigram indexes.
        (i == 0 ? first : changed ? rebuilds : quick).push_back(wall);
        (i == 0 ? firstCpu : changed ? rebuildsCpu : quickCpu).push_back(used);
    }
    figures["rebuild after a change of one name"] = figure(rebuilds, rebuildsCpu, 0);
    figures["rebuild with nothing changed"] = figure(quick, quickCpu, 0);
    figures["rebuild, the first of the connection"] = figure(first, firstCpu, 0);

    // The cold path, each round on a new connection to the same file (opened before the
    // clock): its first search with nothing prepared, and as the console does it, prepared at
    // sign-in, with the longest wait of another job while that went on.
    {
        const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
        std::vector<double> bare, bareCpu, bareFirst, prepared, preparedCpu, waits, waitsCpu;
        std::vector<double> next, nextCpu, nextFirst, word, wordCpu;
        qsizetype all = 0;
        for (int i = 0; i < kColdRounds; ++i) {
            {
                auto fresh = std::make_shared<AppDatabase>(sql::DatabaseLocation::file(path));
                SearchService service(fresh);
                await(fresh->customSelect(QStringLiteral("SELECT 1")));
                all =
                    timedSearch(timer, service, QStringLiteral("s"), {}, bare, bareCpu, &bareFirst);
                await(fresh->close());
            }
            auto fresh = std::make_shared<AppDatabase>(sql::DatabaseLocation::file(path));
            SearchService service(fresh);
            await(fresh->customSelect(QStringLiteral("SELECT 1")));
            bool done = false;
            timer.restart();
            const double cpu = cpuMs();
            detach([](SearchService *s, bool *flag) -> QCoro::Task<> {
                co_await s->prepare();
                *flag = true;
            }(&service, &done));
            QElapsedTimer wait;
            double longest = 0;
            while (!done) {
                wait.start();
                await(fresh->customSelect(QStringLiteral("SELECT 1")));
                longest = std::max(longest, wait.nsecsElapsed() / 1e6);
            }
            prepared.push_back(timer.nsecsElapsed() / 1e6);
            preparedCpu.push_back(cpuMs() - cpu);
            waits.push_back(longest);
            waitsCpu.push_back(0);
            timedSearch(timer, service, QStringLiteral("s"), {}, next, nextCpu, &nextFirst);
            timedSearch(timer, service, QStringLiteral("sensor 4242 "), {}, word, wordCpu, nullptr);
            await(fresh->close());
        }
        // Preparing with nothing else to do: its own CPU, without the other job's.
        std::vector<double> alone, aloneCpu;
        for (int i = 0; i < kColdRounds; ++i) {
            auto fresh = std::make_shared<AppDatabase>(sql::DatabaseLocation::file(path));
            SearchService service(fresh);
            await(fresh->customSelect(QStringLiteral("SELECT 1")));
            timer.restart();
            const double cpu = cpuMs();
            await(service.prepare(), std::chrono::minutes(5));
            alone.push_back(timer.nsecsElapsed() / 1e6);
            aloneCpu.push_back(cpuMs() - cpu);
            await(fresh->close());
        }
        figures["cold: preparing, nothing else running"] = figure(alone, aloneCpu, 0);
        figures["cold: first search of a new connection, unprepared (\"s\")"] =
            figure(bare, bareCpu, all, bareFirst);
        figures["cold: preparing a new connection's indexes"] = figure(prepared, preparedCpu, 0);
        figures["cold: longest wait of another job while preparing"] = figure(waits, waitsCpu, 0);
        figures["cold: first search once prepared (\"s\")"] = figure(next, nextCpu, all, nextFirst);
        figures["cold: second search once prepared (one hit)"] = figure(word, wordCpu, 1);
    }

    // Searches typed while a new connection is being prepared, from its very start (a returning
    // user who types at once): each kind of query in turn until the preparation ends, each timed
    // to its first screen (or its whole list when shorter) and checked against the hits the
    // same search gives once prepared.
    {
        const QString path = dir.filePath(QStringLiteral("bench.sqlite"));
        const Query typed[] = {kQueries[6], kQueries[0], kQueries[5], kQueries[4], kQueries[8]};
        std::map<std::string, std::vector<double>> wall, cpuUsed, shown;
        std::map<std::string, qsizetype> hitsOf;
        int wrong = 0;
        int miss = 0;
        for (int i = 0; i < kColdRounds; ++i) {
            auto fresh = std::make_shared<AppDatabase>(sql::DatabaseLocation::file(path));
            SearchService service(fresh);
            await(fresh->customSelect(QStringLiteral("SELECT 1")));
            bool done = false;
            detach([](SearchService *s, bool *flag) -> QCoro::Task<> {
                co_await s->prepare();
                *flag = true;
            }(&service, &done));
            std::vector<std::pair<std::string, QList<SearchResult>>> got;
            for (size_t k = 0; !done || k < std::size(typed); ++k) {
                const Query &query = typed[k % std::size(typed)];
                QString text = QString::fromLatin1(query.text);
                if (text.contains(QStringLiteral("%1")))
                    text = text.arg(++miss + 500000);
                auto ticket = std::make_shared<SearchTicket>();
                auto at = std::make_shared<std::atomic<qint64>>(-1);
                ticket->firstHits = [at, &timer](const QList<SearchResult> &) {
                    at->store(timer.nsecsElapsed());
                };
                timer.restart();
                const double cpu = cpuMs();
                QList<SearchResult> hits =
                    await(service.search(text, {}, ticket), std::chrono::minutes(1));
                const double all = timer.nsecsElapsed() / 1e6;
                const std::string name =
                    std::string("while preparing: ") + query.name + (k == 0 ? ", the first" : "");
                wall[name].push_back(all);
                cpuUsed[name].push_back(cpuMs() - cpu);
                shown[name].push_back(at->load() >= 0 ? at->load() / 1e6 : all);
                hitsOf[name] = hits.size();
                // Recorded queries come and go with the misses: left out of the comparison.
                hits.removeIf([](const SearchResult &hit) { return hit.type == "query"; });
                if (!text.startsWith(QStringLiteral("missing")))
                    got.emplace_back(query.text, std::move(hits));
                else if (!hits.isEmpty())
                    ++wrong;
            }
            std::map<std::string, QList<SearchResult>> expected;
            for (const auto &[text, hits] : got) {
                if (!expected.count(text)) {
                    expected[text] = await(service.search(QString::fromStdString(text)),
                                           std::chrono::minutes(1));
                    expected[text].removeIf(
                        [](const SearchResult &hit) { return hit.type == "query"; });
                }
                wrong += hits != expected[text];
            }
            await(fresh->close());
        }
        for (const auto &[name, times] : wall) {
            figures[name] = figure(times, cpuUsed[name], hitsOf[name], shown[name]);
        }
        std::printf("  searches while preparing whose hits differ from the prepared search's: %d\n",
                    wrong);
    }

    SearchService search(db);
    int unique = 0;
    // Warm-up: the connection prepared as at sign-in, and a first search.
    await(search.prepare(), std::chrono::minutes(5));
    await(search.search(QStringLiteral("warm-up")), std::chrono::minutes(1));

    // A pull that changed 1 % of the resources, then its rebuild, then the first search, which
    // brings the connection's search indexes up to date with the rows written.
    {
        std::vector<double> rebuild;
        std::vector<double> rebuildCpu;
        std::vector<double> next;
        std::vector<double> nextCpu;
        const int changed = kResources * size / 100;
        for (int i = 0; i < kRebuilds; ++i) {
            await(db->customStatement(
                QStringLiteral("UPDATE resources SET name = name || ' ' WHERE rowid % 100 = ?"),
                {qint64(i % 100)}, {QStringLiteral("resources")}));
            timer.restart();
            double cpu = cpuMs();
            await(index.rebuild(), std::chrono::minutes(5));
            rebuild.push_back(timer.nsecsElapsed() / 1e6);
            rebuildCpu.push_back(cpuMs() - cpu);
            timer.restart();
            cpu = cpuMs();
            await(search.search(QStringLiteral("sensor 4242 ")), std::chrono::minutes(1));
            next.push_back(timer.nsecsElapsed() / 1e6);
            nextCpu.push_back(cpuMs() - cpu);
        }
        figures["rebuild after 1 % of the resources renamed (" + std::to_string(changed) + ")"] =
            figure(rebuild, rebuildCpu, 0);
        figures["search after that rebuild (one hit)"] = figure(next, nextCpu, 1);
    }
    for (const Query &query : kQueries) {
        for (const std::optional<QString> &context :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("work"))}) {
            std::vector<double> times;
            std::vector<double> cpuTimes;
            std::vector<double> firstTimes;
            qsizetype hits = 0;
            for (int i = 0; i < kSamples; ++i) {
                QString text = QString::fromLatin1(query.text);
                if (text.contains(QStringLiteral("%1")))
                    text = text.arg(++unique, 4, 10, QLatin1Char('0'));
                hits = timedSearch(timer, search, text, context, times, cpuTimes, &firstTimes);
            }
            figures[std::string(query.name) + (context ? ", context \"work\"" : ", no context")] =
                figure(times, cpuTimes, hits, firstTimes);
        }
    }
    // The search right after a write, against the same search just before it: a batch of
    // 20,000 events that changes only their severity, one of 20,000 new events, and a pull
    // that wrote every resource and event again followed by its rebuild.
    {
        const DateTime at = DateTime::utc(2026, 1, 1);
        const QString text = QStringLiteral("sensor 4242 ");
        std::vector<double> before, beforeCpu;
        std::map<std::string, std::vector<double>> wall, cpuUsed;
        const auto timed = [&](const std::string &name, const std::function<void()> &work) {
            timer.restart();
            const double cpu = cpuMs();
            work();
            wall[name].push_back(timer.nsecsElapsed() / 1e6);
            cpuUsed[name].push_back(cpuMs() - cpu);
        };
        const auto searchOnce = [&] { await(search.search(text), std::chrono::minutes(1)); };
        // One batch of 20,000 events with the ids `ids` gives (%1: 0 to 19,999).
        const auto writeEvents = [&](const QString &ids, const QString &type,
                                     const QString &severity) {
            sql::Batch batch;
            for (int i = 0; i < kEvents; ++i)
                batch.upsert(db->events(),
                             db::EventsCompanion::insert(
                                 ids.arg(i), QStringLiteral("p%1").arg(i % kProviders),
                                 QStringLiteral("r%1").arg(i % (kResources * size)), type, severity,
                                 QStringLiteral("{}"), at, QStringLiteral("personal")));
            await(db->batch(std::move(batch)), std::chrono::minutes(5));
        };
        for (int round = 0; round < kColdRounds; ++round) {
            timed("after: warm search, just before each write (one hit)", searchOnce);
            timed("after: write, 20,000 events' severity", [&] {
                writeEvents(QStringLiteral("e%1"), QStringLiteral("state.changed"),
                            round % 2 ? QStringLiteral("info") : QStringLiteral("warning"));
            });
            timed("after: search right after that write (one hit)", searchOnce);
            timed("after: write, 20,000 new events", [&] {
                writeEvents(QStringLiteral("n%1-").arg(round) + QStringLiteral("%1"),
                            QStringLiteral("state.new"), QStringLiteral("info"));
            });
            timed("after: search right after the new events (one hit)", searchOnce);
            timed("after: every resource and event written again, then the rebuild", [&] {
                await(db->customStatement(
                    QStringLiteral("UPDATE resources SET state_json = '{\"round\":%1}'").arg(round),
                    {}, {QStringLiteral("resources")}));
                await(db->customStatement(
                    QStringLiteral("UPDATE events SET payload_json = '{\"round\":%1}'").arg(round),
                    {}, {QStringLiteral("events")}));
                await(index.rebuild(), std::chrono::minutes(5));
            });
            timed("after: search right after that pull (one hit)", searchOnce);
        }
        for (const auto &[name, times] : wall)
            figures[name] = figure(times, cpuUsed[name], name.find("search") != std::string::npos);
    }
    await(db->close());
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--samples" && i + 1 < argc)
            kSamples = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::max(1, std::atoi(argv[i])));
    }
    if (sizes.empty())
        sizes.push_back(1);

    std::vector<Figures> all;
    for (const int size : sizes) {
        std::printf("size %d: %d index entries, %d samples per query\n", size,
                    (kResources + kProviders + kEvents) * size, kSamples);
        bench::printLoad();
        const Figures figures = run(size);
        double worst = 0;
        std::string worstName;
        for (const auto &[name, f] : figures) {
            std::printf(
                "  %-58s median %8.2f ms  p99 %8.2f ms  max %8.2f ms (#%3lld)  cpu %8.2f ms",
                name.c_str(), f.median, f.p99, f.max, qlonglong(f.slowest), f.cpuMedian);
            if (f.firstMedian >= 0)
                std::printf("  first screen (%lld hits) at %6.2f ms (max %6.2f)",
                            qlonglong(SearchService::kFirstHits), f.firstMedian, f.firstMax);
            if (isSearch(name)) {
                std::printf("  (%lld hits)", qlonglong(f.hits));
                if (f.max > worst) {
                    worst = f.max;
                    worstName = name;
                }
            }
            // Names that carry a count of their size have no match in the first size's.
            if (!all.empty() && all.front().count(name)) {
                const Figure &first = all.front().at(name);
                std::printf("  x%.2f of size %d", f.median / first.median, sizes.front());
            }
            std::printf("\n");
        }
        std::printf("  slowest search: %.2f ms (%s);", worst, worstName.c_str());
        bench::printLoad(" ");
        all.push_back(figures);
        std::fflush(stdout);
    }
    return 0;
}
