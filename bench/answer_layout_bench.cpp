// A 438K-character assistant answer in the real assistant page: the longest time the UI thread
// stays away from its event loop (a 1 ms precise timer's longest gap, with the UI thread's CPU
// time in that gap) from the answer's arrival until it is on screen, plus 2 s (the request's
// own path before is printed apart); then while the page is scrolled to the answer's end, one
// view a frame; then while the window is made narrower. The answers come from the local model
// stand-in on 127.0.0.1. Six arms, turned round by round:
//   floor - the same page and path with a one-line question and answer;
//   one   - the whole answer as one plain AnswerText, set at once (the layout alone);
//   page  - the page as it is, asked a one-line question, answered with the long text;
//   echo  - the page asked the long text, which the stand-in answers with (so the question
//           field holds it too);
//   field - the long text in the question field alone, never asked: the window made narrower
//           and wider again in steps, as a drag of its edge does (the field's own relayout);
//   short - the same with a one-line question (its floor).
// Run it under xvfb-run:
//
//     answer_layout_bench [rounds] [arms, e.g. page,echo]
#include "modules/assistant/assistant_backend.h"

#include "assistant_harness.h"
#include "stall_probe.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace kestrune;
using kestrune::bench::StallProbe;

namespace {

void printLoad()
{
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
}

void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &found)
{
    if (from->objectName() == name)
        found << from;
    for (QQuickItem *child : from->childItems())
        collect(child, name, found);
}

std::unique_ptr<QObject> load(QQmlEngine &engine, const QByteArray &qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench/Window.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(1);
    }
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        std::exit(1);
    }
    return root;
}

bool waitFor(const std::function<bool()> &done, int ms = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

struct Result
{
    double gap = 0;
    double cpu = 0;
    /// The same while the page is scrolled to the answer's end, one view a frame.
    double scrollGap = 0;
    double scrollCpu = 0;
    /// The same after the window is then made narrower.
    double resizeGap = 0;
    double resizeCpu = 0;
    /// Text items of the answer that exist at the end.
    qsizetype made = 0;
    /// Of those, the ones drawn (visible in the scene).
    qsizetype drawn = 0;
    /// When each longest gap began (steady clock, ns), to find it in a profile.
    qint64 gapAt = 0, scrollAt = 0, resizeAt = 0;
};

/// With ANSWER_BENCH_TIMES set: when each longest gap began, as `perf record -k mono` stamps.
void printGapTimes(const Result &r)
{
    if (qEnvironmentVariableIsSet("ANSWER_BENCH_TIMES"))
        std::printf("  (longest gaps began at %.6f, %.6f, %.6f s)\n", r.gapAt / 1e9,
                    r.scrollAt / 1e9, r.resizeAt / 1e9);
}

void measureResize(QQuickWindow *window, Result &result)
{
    StallProbe probe;
    window->setWidth(900);
    QTest::qWait(1000);
    result.resizeGap = probe.worst();
    result.resizeCpu = probe.worstCpu();
    result.resizeAt = probe.worstStart();
}

/// Waits for the next frame the window puts on screen.
bool waitForFrame(QQuickWindow *window)
{
    bool swapped = false;
    const QMetaObject::Connection c =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    window->update();
    const bool ok = waitFor([&] { return swapped; }, 30000);
    QObject::disconnect(c);
    return ok;
}

/// The page's own scrolling view: the clipping Flickable the answer lies in (the card's own
/// does not clip, the question field's does not hold the answer).
QQuickItem *pageScroller(QQuickItem *answer)
{
    QQuickItem *item = answer;
    while (item && !(item->inherits("QQuickFlickable") && item->clip()))
        item = item->parentItem();
    return item;
}

/// The assistant page in a window of its own.
std::unique_ptr<QObject> loadPage(QQmlEngine &engine)
{
    return load(engine, R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Assistant
ApplicationWindow {
    width: 1200; height: 900
    AiAssistantPage { objectName: "page"; anchors.fill: parent }
}
)");
}

QObject *pageController(QQuickWindow *window)
{
    QList<QQuickItem *> pages;
    collect(window->contentItem(), QStringLiteral("page"), pages);
    return pages.value(0)->property("controller").value<QObject *>();
}

/// The page, asked `question` (the stand-in answers `answer` when given, else the prompt);
/// measured from the answer's arrival until it is on screen plus 2 s, while it is scrolled
/// to its end, and while the window is made narrower.
Result askPage(QQmlEngine &engine, test::AssistantHarness &harness, const QString &question,
               const QString &answer)
{
    if (!answer.isEmpty()) {
        const QJsonObject body{
            {"model", "llama3.2"},
            {"choices", QJsonArray{QJsonObject{
                            {"index", 0},
                            {"message", QJsonObject{{"role", "assistant"}, {"content", answer}}},
                            {"finish_reason", "stop"}}}}};
        harness.local.server().enqueue("POST", QStringLiteral("/v1/chat/completions"),
                                       test::FakeReply::jsonText(
                                           QJsonDocument(body).toJson(QJsonDocument::Compact)));
    }
    auto root = loadPage(engine);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QObject *controller = pageController(window);
    controller->setProperty("question", question);
    QTest::qWait(300);
    StallProbe probe;
    QMetaObject::invokeMethod(controller, "start", Q_ARG(QString, QStringLiteral("query")));
    waitFor([&] { return !controller->property("answerBlocks").toList().isEmpty(); });
    // From the answer's arrival on: the request's own path (the stand-in in this process, the
    // prompt's size) is not the layout's.
    const double requestGap = probe.worst();
    const qint64 requestAt = probe.worstStart();
    probe.reset();
    const qsizetype blocks = controller->property("answerBlocks").toList().size();
    // Every text item of the answer: its pieces, whatever they are named.
    const auto pieceItems = [&] {
        QList<QQuickItem *> shown;
        for (const char *name : {"answerText", "answerPlain", "answerCode"})
            collect(window->contentItem(), QLatin1String(name), shown);
        return shown;
    };
    // Shown: the answer's first text in the window, then a frame on screen.
    waitFor([&] {
        QList<QQuickItem *> shown;
        collect(window->contentItem(), QStringLiteral("answerText"), shown);
        return !shown.isEmpty();
    });
    waitForFrame(window);
    QTest::qWait(2000);
    Result result{probe.worst(), probe.worstCpu()};
    result.gapAt = probe.worstStart();
    std::printf("  (request until the answer: longest UI gap %.1f ms)\n", requestGap);
    if (qEnvironmentVariableIsSet("ANSWER_BENCH_TIMES"))
        std::printf("  (it began at %.6f s)\n", requestAt / 1e9);

    // To the end, one view a frame, then until the end is on screen.
    QList<QQuickItem *> answerViews;
    collect(window->contentItem(), QStringLiteral("answerView"), answerViews);
    QQuickItem *scroller = pageScroller(answerViews.value(0));
    probe.reset();
    for (int step = 0; step < 10000; ++step) {
        const double end =
            scroller->property("contentHeight").toDouble() - scroller->height();
        const double y = scroller->property("contentY").toDouble();
        if (y >= end - 1)
            break;
        scroller->setProperty("contentY", std::min(end, y + scroller->height()));
        waitForFrame(window);
    }
    QTest::qWait(500);
    result.scrollGap = probe.worst();
    result.scrollCpu = probe.worstCpu();
    result.scrollAt = probe.worstStart();
    if (blocks > 1) {
        // The last section's title, as the item shows it (in Markdown or as its source).
        const QString text = answer.isEmpty() ? question : answer;
        const qsizetype at = text.lastIndexOf(QStringLiteral("## "));
        const QString title = text.mid(at + 3, text.indexOf(QLatin1Char('\n'), at) - at - 3);
        bool reached = false;
        for (QQuickItem *item : pieceItems()) {
            QString shown;
            QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0),
                                      Q_ARG(int, item->property("length").toInt()));
            reached = reached || shown.contains(title);
        }
        if (!reached)
            std::printf("  (the end of the answer is not shown after scrolling)\n");
    }
    measureResize(window, result);
    result.made = pieceItems().size();
    for (QQuickItem *item : pieceItems())
        result.drawn += item->isVisible() ? 1 : 0;
    return result;
}

/// The page with the long text in its question field only: the window's width changed in steps
/// (900, 1000, ..., 1400 and back), one frame each, then 1 s more.
Result fieldOnly(QQmlEngine &engine, const QString &question)
{
    auto root = loadPage(engine);
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QObject *controller = pageController(window);
    StallProbe probe;
    controller->setProperty("question", question);
    waitForFrame(window);
    QTest::qWait(1000);
    Result result{probe.worst(), probe.worstCpu()};
    result.gapAt = probe.worstStart();
    probe.reset();
    for (int width : {900, 1000, 1100, 1200, 1300, 1400, 1300, 1100, 900}) {
        window->setWidth(width);
        waitForFrame(window);
    }
    QTest::qWait(1000);
    result.resizeGap = probe.worst();
    result.resizeCpu = probe.worstCpu();
    result.resizeAt = probe.worstStart();
    QList<QQuickItem *> inputs;
    collect(window->contentItem(), QStringLiteral("questionInput"), inputs);
    if (inputs.value(0)->property("text").toString() != question)
        std::printf("  (the field does not hold the text as given)\n");
    return result;
}

/// The plain part as one AnswerText, set at once, as the page drew it before.
Result oneText(QQmlEngine &engine, const QString &text)
{
    auto root = load(engine, R"(
import QtQuick
import Kestrune.Shared
import Kestrune.Assistant
Window {
    width: 1200; height: 900
    property string answer
    Flickable {
        anchors.fill: parent
        contentHeight: answerText.height
        AnswerText {
            id: answerText
            width: parent.width - 40
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: answer
            font: KestruneTheme.textTheme.bodyMedium
        }
    }
}
)");
    QTest::qWait(300);
    StallProbe probe;
    root->setProperty("answer", text);
    QTest::qWait(500);
    Result result{probe.worst(), probe.worstCpu()};
    result.gapAt = probe.worstStart();
    measureResize(qobject_cast<QQuickWindow *>(root.get()), result);
    return result;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    test::AssistantHarness harness;
    harness.useLocalServer();
    setAssistantBackend(harness.backend);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));

    // Sections of Markdown: a heading, lines with a link, a list, now and then a code block.
    QString question;
    for (int i = 0; question.size() < 438 * 1000; ++i) {
        question += QStringLiteral("## Section %1\n\n").arg(i);
        for (int line = 0; line < 4; ++line)
            question += QStringLiteral("Line %1: nas-01 restarted the **backup** container at "
                                       "02:%2 because memory ran out; see [link %1](https://"
                                       "example.com/%1).\n")
                            .arg(i * 4 + line)
                            .arg(line * 15, 2, 10, QLatin1Char('0'));
        question += QStringLiteral("\n- disk at 91%\n- `docker restart backup`\n\n");
        if (i % 10 == 9)
            question += QStringLiteral("```yaml\nservice: backup\nmemory: 512m\n```\n\n");
    }
    // What the one-text arm lays out: the whole answer as plain text.
    const QString rest = question;

    std::printf("answer_layout_bench: answer %lld characters, rounds %d\n",
                qlonglong(question.size()), rounds);
    printLoad();
    constexpr int arms = 6;
    std::vector<double> gaps[arms], cpus[arms], scrollGaps[arms], scrollCpus[arms],
        resizeGaps[arms], resizeCpus[arms];
    const char *names[arms] = {"floor", "one", "page", "echo", "field", "short"};
    // An optional list of the arms to run ("page,echo"), for profiling one.
    const QStringList only =
        argc > 2 ? QString::fromLocal8Bit(argv[2]).split(QLatin1Char(',')) : QStringList();
    const QString shortQuestion = QStringLiteral("Why is the NAS hot?");
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < arms; ++k) {
            const int arm = (k + round) % arms;
            if (!only.isEmpty() && !only.contains(QLatin1String(names[arm])))
                continue;
            Result r;
            if (arm == 0)
                r = askPage(engine, harness, shortQuestion, {});
            else if (arm == 1)
                r = oneText(engine, rest);
            else if (arm == 2)
                r = askPage(engine, harness, shortQuestion, question);
            else if (arm == 3)
                r = askPage(engine, harness, question, {});
            else if (arm == 4)
                r = fieldOnly(engine, question);
            else
                r = fieldOnly(engine, shortQuestion);
            gaps[arm].push_back(r.gap);
            cpus[arm].push_back(r.cpu);
            scrollGaps[arm].push_back(r.scrollGap);
            scrollCpus[arm].push_back(r.scrollCpu);
            resizeGaps[arm].push_back(r.resizeGap);
            resizeCpus[arm].push_back(r.resizeCpu);
            std::printf("round %d %-5s longest UI gap %7.1f ms (UI CPU in it %7.1f ms); "
                        "to the end: %7.1f ms (%7.1f ms); narrower: %7.1f ms (%7.1f ms); "
                        "%lld piece items (%lld drawn)\n",
                        round, names[arm], r.gap, r.cpu, r.scrollGap, r.scrollCpu, r.resizeGap,
                        r.resizeCpu, qlonglong(r.made), qlonglong(r.drawn));
            printGapTimes(r);
            std::fflush(stdout);
        }
    }
    for (int arm = 0; arm < arms; ++arm)
        std::printf("median %-5s longest UI gap %7.1f ms, UI CPU in it %7.1f ms; to the end: "
                    "%7.1f ms, %7.1f ms; narrower: %7.1f ms, %7.1f ms\n",
                    names[arm], median(gaps[arm]), median(cpus[arm]), median(scrollGaps[arm]),
                    median(scrollCpus[arm]), median(resizeGaps[arm]), median(resizeCpus[arm]));
    printLoad();
    return 0;
}
