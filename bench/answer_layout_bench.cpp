// A 438K-character assistant answer in the real assistant page: the longest time the UI thread
// stays away from its event loop (a 1 ms precise timer's longest gap, with the UI thread's CPU
// time in that gap) from the answer's arrival until it is laid out, plus half
// a second (the request's own path before is printed apart); then the same while the window is made narrower. The answer comes from the
// local model stand-in on 127.0.0.1, which answers with the prompt (the question in it). Three
// arms, turned round by round:
//   floor  - the same page and path with a one-line question;
//   one    - the answer's plain part alone as one AnswerText, set at once (the layout alone);
//   page   - the page as it is, asked the long question (which its question field holds too).
// Run it under xvfb-run:
//
//     answer_layout_bench [rounds]
#include "modules/assistant/answer_markdown.h"
#include "modules/assistant/assistant_backend.h"

#include "assistant_harness.h"
#include "stall_probe.h"

#include <QGuiApplication>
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
    QTest::qWaitForWindowExposed(window);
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
    /// The same after the window is then made narrower (every line laid out again).
    double resizeGap = 0;
    double resizeCpu = 0;
};

void measureResize(QQuickWindow *window, Result &result)
{
    StallProbe probe;
    window->setWidth(900);
    QTest::qWait(500);
    result.resizeGap = probe.worst();
    result.resizeCpu = probe.worstCpu();
}

/// The page, asked `question`; measured until its plain part is shown.
Result askPage(QQmlEngine &engine, const QString &question)
{
    auto root = load(engine, R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Assistant
ApplicationWindow {
    width: 1200; height: 900
    AiAssistantPage { objectName: "page"; anchors.fill: parent }
}
)");
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    QList<QQuickItem *> pages;
    collect(window->contentItem(), QStringLiteral("page"), pages);
    QObject *controller = pages.value(0)->property("controller").value<QObject *>();
    controller->setProperty("question", question);
    QTest::qWait(300);
    StallProbe probe;
    QMetaObject::invokeMethod(controller, "start", Q_ARG(QString, QStringLiteral("query")));
    waitFor([&] { return !controller->property("answerBlocks").toList().isEmpty(); });
    // From the answer's arrival on: the request's own path (the stand-in in this process, the
    // prompt's size) is not the layout's.
    const double requestGap = probe.worst();
    probe.reset();
    const QVariantMap last = controller->property("answerBlocks").toList().last().toMap();
    // Every piece of the plain part, when it comes in pieces.
    const qsizetype expected =
        last.value("plain").toBool() ? std::max<qsizetype>(1, last.value("pieces").toList().size())
                                     : 0;
    waitFor([&] {
        QList<QQuickItem *> shown;
        collect(window->contentItem(), QStringLiteral("answerPlain"), shown);
        return shown.size() >= expected;
    });
    QTest::qWait(500);
    Result result{probe.worst(), probe.worstCpu()};
    std::printf("  (request until the answer: longest UI gap %.1f ms)\n", requestGap);
    measureResize(window, result);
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

    QString question;
    for (int i = 0; question.size() < 438 * 1000; ++i)
        question += QStringLiteral("Line %1: nas-01 restarted the backup container at 02:%2 "
                                   "because memory ran out; disk at 91%.\n")
                        .arg(i)
                        .arg(i % 60, 2, 10, QLatin1Char('0'));
    // What the one-text arm lays out: the part past the Markdown, as the page gets it.
    const qsizetype cut = question.lastIndexOf(QLatin1Char('\n'), answerMarkdownLimit - 1) + 1;
    const QString rest = question.mid(cut);

    std::printf("answer_layout_bench: question %lld characters, plain part %lld, rounds %d\n",
                qlonglong(question.size()), qlonglong(rest.size()), rounds);
    printLoad();
    std::vector<double> gaps[3], cpus[3], resizeGaps[3], resizeCpus[3];
    const char *names[3] = {"floor", "one", "page"};
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < 3; ++k) {
            const int arm = (k + round) % 3;
            Result r;
            if (arm == 0)
                r = askPage(engine, QStringLiteral("Why is the NAS hot?"));
            else if (arm == 1)
                r = oneText(engine, rest);
            else
                r = askPage(engine, question);
            gaps[arm].push_back(r.gap);
            cpus[arm].push_back(r.cpu);
            resizeGaps[arm].push_back(r.resizeGap);
            resizeCpus[arm].push_back(r.resizeCpu);
            std::printf("round %d %-6s longest UI gap %7.1f ms (UI CPU in it %7.1f ms); "
                        "narrower: %7.1f ms (%7.1f ms)\n",
                        round, names[arm], r.gap, r.cpu, r.resizeGap, r.resizeCpu);
            std::fflush(stdout);
        }
    }
    for (int arm = 0; arm < 3; ++arm)
        std::printf("median %-6s longest UI gap %7.1f ms, UI CPU in it %7.1f ms; narrower: "
                    "%7.1f ms, %7.1f ms\n",
                    names[arm], median(gaps[arm]), median(cpus[arm]), median(resizeGaps[arm]),
                    median(resizeCpus[arm]));
    printLoad();
    return 0;
}
