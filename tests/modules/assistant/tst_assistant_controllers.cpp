// The context summary, the answer's Markdown, and the page's and the settings panel's logic
// over a real store and the stand-ins.
#include "core/ai/ai_context_redactor.h"
#include "core/common/errors.h"
#include "core/repositories/repository_providers.h"
#include "core/services/active_context.h"
#include "modules/assistant/ai_assistant_page_controller.h"
#include "modules/assistant/ai_settings_panel_controller.h"
#include "modules/assistant/answer_markdown.h"

#include "assistant_harness.h"
#include "await.h"
#include "call_gate.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrune;
using namespace kestrune::test;

namespace {

// Counts from 1 and pads to two digits, so numbered("Area ", 12) gives "Area 01" to "Area 12". The
// padding keeps the names in the same order whether sorted as text or as numbers.
QStringList numbered(const QString &stem, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << stem + QString::number(i).rightJustified(2, QLatin1Char('0'));
    return out;
}

ResourceModel resource(const QString &id, const QString &context, ResourceHealthStatus health)
{
    ResourceModel r;
    r.id = id;
    r.providerId = QStringLiteral("p1");
    r.externalId = id;
    r.contextId = context;
    // The name carries the word "Secret" so that opsContextFromTheStore() can tell if a resource's
    // name slips into the summary: it searches the whole text for that word.
    r.name = QStringLiteral("Secret name ") + id;
    r.type = QStringLiteral("switch");
    r.healthStatus = health;
    return r;
}

// Severity and times are the same for each alert; a test varies the id, the context and the
// status, which are what decides whether an alert is counted as open.
AlertModel alert(const QString &id, const QString &context, AlertStatus status)
{
    AlertModel a;
    a.id = id;
    a.contextId = context;
    a.status = status;
    a.severity = AlertSeverity::high;
    a.title = QStringLiteral("Alert ") + id;
    a.createdAt = DateTime::nowUtc();
    a.updatedAt = a.createdAt;
    return a;
}

// Rows differ in age through `minutesAgo`, which lets a test insert them oldest first and still
// expect the newest first. The context is fixed to "personal", so an event that shows up while
// "work" is active proves that events are not filtered by context.
EventModel eventRow(const QString &id, const QString &type, int minutesAgo)
{
    EventModel e;
    e.id = id;
    e.contextId = QStringLiteral("personal");
    e.resourceId = QStringLiteral("r1");
    e.type = type;
    e.severity = EventSeverity::info;
    e.createdAt = DateTime::nowUtc().subtract(std::chrono::minutes(minutesAgo));
    return e;
}

AnswerMarkdownStyle style()
{
    AnswerMarkdownStyle s;
    // The family name is looked for in the rendered HTML by the "inline code in monospace" row of
    // markdown_data(), so the two must change together.
    s.code.setFamily(QStringLiteral("monospace"));
    s.code.setPixelSize(12);
    s.text = Qt::black;
    s.link = Qt::blue;
    s.codeBackground = Qt::lightGray;
    return s;
}

/// The last user message the local stand-in received.
QString lastPrompt(const AssistantHarness &h)
{
    const QList<RecordedRequest> sent = h.local.requestsTo("/v1/chat/completions");
    // With no request recorded, last() on the empty list would be invalid. The null string makes
    // the callers' endsWith() and startsWith() checks fail as ordinary test failures instead.
    if (sent.isEmpty())
        return {};
    return QString::fromStdString(
        sent.last().json()["messages"].back()["content"].get<std::string>());
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in "_data" and runs it once per
// row. The class has no fields: a test that needs a store, a server or settings makes its own
// AssistantHarness, so no test depends on what another one left behind or on the order they run
// in.
class AssistantControllersTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void summary_data()
    {
        // Three numbers by position: resources, unhealthy resources, open alerts. summary() reads
        // indexes 0 to 2, so a row with fewer would go out of range.
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QStringList>("areas");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty store") << QList<int>{0, 0, 0} << QStringList() << QStringList()
                                     << "Resources: 0 (0 unhealthy).\nOpen alerts: 0.\n"
                                        "Areas: none.\nRecent event types: none.\n"
                                        "Do not invent credentials or request camera frames.";
        // Twelve areas go in and eight come out; twenty events go in and ten come out. The events
        // all have the same type and the text still lists it ten times, so the limit applies to
        // events, not to distinct types.
        QTest::newRow("first eight areas, first ten events")
            << QList<int>{3, 1, 2} << numbered("Area ", 12)
            << QStringList(20, QStringLiteral("camera.motion"))
            << "Resources: 3 (1 unhealthy).\nOpen alerts: 2.\n"
               "Areas: Area 01, Area 02, Area 03, Area 04, Area 05, Area 06, Area 07, Area 08.\n"
               "Recent event types: " +
                   QStringList(10, QStringLiteral("camera.motion")).join(", ") +
                   ".\nDo not invent credentials or request camera frames.";
    }

    void summary()
    {
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, areas);
        QFETCH(QStringList, events);
        QFETCH(QString, expected);
        // Filled by position, so the order here has to follow the order of the fields in Input;
        // swapping two of the counts would still compile.
        AiContextRedactor::Input input{counts.at(0), counts.at(1), counts.at(2), areas, events};
        QCOMPARE(AiContextRedactor::summarizeOpsContext(input), expected);
    }

    // Resources and alerts of the active context only; areas and events of every context;
    // nothing but counts, area names and event types.
    void opsContextFromTheStore()
    {
        AssistantHarness h;
        auto resources = h.container.read(resourceRepositoryProvider);
        // Two resources are in "work", one of them unhealthy, which gives "2 (1 unhealthy)". r3 is
        // unhealthy too but in "personal": counting it would give "3 (2 unhealthy)".
        await(resources->upsertAll({resource("r1", "work", ResourceHealthStatus::healthy),
                                    resource("r2", "work", ResourceHealthStatus::unhealthy),
                                    resource("r3", "personal", ResourceHealthStatus::unhealthy)}));
        auto alerts = h.container.read(alertRepositoryProvider);
        // One alert per status in "work", plus an open one in "personal". The expected count is 1,
        // from a1 alone: acknowledged, suppressed and resolved alerts do not count as open, and a5
        // is in the other context.
        await(alerts->upsertAll({alert("a1", "work", AlertStatus::open),
                                 alert("a2", "work", AlertStatus::acknowledged),
                                 alert("a3", "work", AlertStatus::suppressed),
                                 alert("a4", "work", AlertStatus::resolved),
                                 alert("a5", "personal", AlertStatus::open)}));
        auto areas = h.container.read(areaRepositoryProvider);
        // Kitchen goes in before Garage, yet the summary is expected to say "Garage, Kitchen", so
        // the order in which areas were added must not decide the result.
        await(areas->upsert(AreaModel{QStringLiteral("z"), QStringLiteral("Kitchen"), {}}));
        await(areas->upsert(AreaModel{QStringLiteral("y"), QStringLiteral("Garage"), {}}));
        auto events = h.container.read(eventRepositoryProvider);
        // The event from five minutes ago is inserted before the one from a minute ago; the
        // summary must list camera.motion first, the newest by its time.
        await(events->insertAll(
            {eventRow("e1", "resource.offline", 5), eventRow("e2", "camera.motion", 1)}));
        // Awaited before the gathering starts, since the counts depend on which context is active
        // at that moment.
        await(h.container.notifier(activeContextProvider)->set(QStringLiteral("work")));

        // A QPointer becomes null when its object is destroyed. This object lives to the end of
        // the test, so the pointer handed over stays set while the context is gathered.
        QObject guard;
        const QString context = await(gatherOpsContext(h.backend, QPointer<QObject>(&guard)));
        QCOMPARE(context, QStringLiteral("Resources: 2 (1 unhealthy).\nOpen alerts: 1.\n"
                                         "Areas: Garage, Kitchen.\n"
                                         "Recent event types: camera.motion, resource.offline.\n"
                                         "Do not invent credentials or request camera frames."));
        QVERIFY(!context.contains(QStringLiteral("Secret")));
    }

    // Each row gives the Markdown, the strings the HTML must hold and the strings it must not. An
    // empty list means that side is not checked: the "html image block" row demands only that no
    // "<img" is left.
    void markdown_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("script tag shows as text")
            << "Hi <script>alert(1)</script>" << QStringList{"&lt;script&gt;"}
            << QStringList{"<script"};
        QTest::newRow("html image block")
            << "<img src=x onerror=alert(1)>" << QStringList() << QStringList{"<img"};
        // The image's address stays readable as text, but no "<img" tag may remain, since a text
        // view could fetch its source when it shows the answer.
        QTest::newRow("remote image not loaded")
            << "![chart](https://tracker.example/p.png)"
            << QStringList{"[image: https://tracker.example/p.png]"} << QStringList{"<img"};
        // The label survives and the link does not. Neither "href" nor the scheme's name may be
        // left in the HTML, in upper or lower case.
        QTest::newRow("javascript link becomes text")
            << "[click](javascript:alert(1))" << QStringList{"click"}
            << QStringList{"href", "javascript"};
        QTest::newRow("file link becomes text")
            << "[passwd](file:///etc/passwd)" << QStringList{"passwd"} << QStringList{"href"};
        QTest::newRow("web link kept")
            << "[docs](https://example.com/a?b=1)"
            << QStringList{"href=\"https://example.com/a?b=1\""} << QStringList();
        QTest::newRow("mail link kept")
            << "[ops](mailto:ops@example.com)" << QStringList{"href=\"mailto:ops@example.com\""}
            << QStringList();
        QTest::newRow("inline code in monospace")
            << "Run `ls -la` now" << QStringList{"monospace", "ls -la"} << QStringList();
    }

    void markdown()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QList<AnswerBlock> blocks = renderAnswerMarkdown(markdown, style());
        // Each row is a single short paragraph or tag, so one text block is expected; the checks
        // below then look at the whole output and not just its first part.
        QCOMPARE(blocks.size(), 1);
        QVERIFY(!blocks.first().code);
        const QString html = blocks.first().content;
        for (const QString &text : present)
            QVERIFY2(html.contains(text), qPrintable(text + " missing in " + html));
        // Matched without regard to case, so that "<IMG" or "JavaScript:" would also fail the row;
        // the strings that must be present are matched exactly.
        for (const QString &text : absent)
            QVERIFY2(!html.contains(text, Qt::CaseInsensitive), qPrintable(text + " in " + html));
    }

    void fencedCodeIsItsOwnBlock()
    {
        const QString answer = QStringLiteral(
            "Add this rule:\n\n```json\n{\"name\": \"<b>x</b>\"}\n\n  indented\n```\n- one\n- two");
        // The text before the fence, the fenced code and the list after it become three blocks, in
        // that order.
        const QList<AnswerBlock> blocks = renderAnswerMarkdown(answer, style());
        QCOMPARE(blocks.size(), 3);
        QVERIFY(!blocks[0].code && !blocks[2].code);
        QVERIFY(blocks[1].code);
        // Code is kept verbatim: the tag is not escaped, and the blank line and the two-space
        // indent survive. The line break before the closing fence is not part of the content.
        QCOMPARE(blocks[1].content, QStringLiteral("{\"name\": \"<b>x</b>\"}\n\n  indented"));
        QCOMPARE(blocks[1].language, QStringLiteral("json"));
        QVERIFY(blocks[2].content.contains(QStringLiteral("<li")));
        // An unclosed fence runs to the end.
        const QList<AnswerBlock> open = renderAnswerMarkdown("```\nlast", style());
        QCOMPARE(open.size(), 1);
        QVERIFY(open[0].code);
        QCOMPARE(open[0].content, QStringLiteral("last"));
    }

    void longAnswerIsMarkdownThroughout()
    {
        // 438K characters of sections, lists and links: every piece is Markdown to the end,
        // the rules of the first hold in the last, and no piece is long to lay out.
        QString answer;
        // The loop stops on size, not on a number of sections, so the text passes 438 * 1024 =
        // 448512 characters whatever a section's length. The single arg(i) fills all three %1
        // marks, so a section's heading and link carry the same number.
        for (int i = 0; answer.size() < 438 * 1024; ++i)
            answer += QStringLiteral("## Section %1\n\nSee [link %1](https://example.com/%1) "
                                     "and <b>x</b>.\n\n- one\n- two\n\n")
                          .arg(i);
        const QList<AnswerBlock> blocks = renderAnswerMarkdown(answer, style());
        QVERIFY(blocks.size() > 100);
        QString sources;
        for (const AnswerBlock &block : blocks) {
            QVERIFY(!block.code);
            QVERIFY(block.source.size() <= answerPieceLimit);
            // A heading still written as "## Section" in the output would mean that this piece was
            // shown as plain text. Likewise, "<b>x" unescaped in a later piece would mean that the
            // tag got through there.
            QVERIFY2(!block.content.contains(QStringLiteral("## Section")),
                     qPrintable(block.source.left(200)));
            QVERIFY(!block.content.contains(QStringLiteral("<b>x")));
            // Each piece also carries the whole answer, while `source` holds just its own part.
            // Put end to end, the sources must give the answer back with nothing lost or repeated
            // between pieces.
            QCOMPARE(block.whole.trimmed(), answer.trimmed());
            sources += block.source;
        }
        QCOMPARE(sources.trimmed(), answer.trimmed());
        // The flags tell whether a block continues its neighbour: the first piece is joined on its
        // lower side only, the last on its upper side only.
        QVERIFY(!blocks.first().joinedAbove && blocks.first().joinedBelow);
        QVERIFY(blocks.last().joinedAbove && !blocks.last().joinedBelow);
        // Cut before a section: each piece begins with one, whole.
        QVERIFY(blocks.last().source.startsWith(QStringLiteral("## Section ")));
        const QString &last = blocks.last().content;
        // The first line of the last piece is its heading, and "## Section " is 11 characters
        // long, so "## Section 57" would give "57". The number is then used to check that the link
        // in the same piece points to its own section.
        const QString number = blocks.last().source.section(QLatin1Char('\n'), 0, 0).mid(11);
        QVERIFY2(last.contains(QStringLiteral("href=\"https://example.com/%1\"").arg(number)),
                 qPrintable(last.left(400)));
        QVERIFY(last.contains(QStringLiteral("<li")));

        // A long code block in pieces of one box, its text kept verbatim.
        QString code;
        // Over three times the limit for one piece, so that the code must be cut at least twice.
        // The final line break is removed after the loop because the fence adds its own, and the
        // joined lines below are compared with the code exactly.
        for (int i = 0; code.size() < 3 * answerPieceLimit; ++i)
            code += QStringLiteral("line %1 <b>\n").arg(i);
        code.chop(1);
        const QList<AnswerBlock> fenced = renderAnswerMarkdown("```\n" + code + "\n```", style());
        QVERIFY(fenced.size() >= 3);
        QStringList lines;
        for (const AnswerBlock &block : fenced) {
            QVERIFY(block.code);
            QCOMPARE(block.content, block.source);
            lines << block.content;
        }
        // The line break at each cut belongs to neither piece, so joining the pieces with one
        // break restores the code, "<b>" included.
        QCOMPARE(lines.join(QLatin1Char('\n')), code);
        QVERIFY(!fenced.first().joinedAbove && fenced.last().joinedAbove);
    }

    void markdownPiecesReadTheSame_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("pieces");
        // Limit 24: a cut in the first quarter (6) is not taken when a later one is there.
        QTest::newRow("within the limit") << "# A\n\ntext\n" << QStringList{"# A\n\ntext\n"};
        // 27 characters, so a cut is needed. Position 19, before the "d" paragraph, is also within
        // 24 and is later, but the heading at 14 is preferred.
        QTest::newRow("before a heading rather than another block")
            << "# A\n\nbbbbbbb\n\n# C\n\nddddddd\n" << QStringList{"# A\n\nbbbbbbb\n\n", "# C\n\nddddddd\n"};
        // The list starts at 10 and its second item at 16; the cut falls at 22, before the
        // heading, so the list stays in one piece.
        QTest::newRow("before a new block, not inside a list")
            << "para one\n\n1. a\n\n2. b\n\n# Next\n" << QStringList{"para one\n\n1. a\n\n2. b\n\n", "# Next\n"};
        // The whole text is one list, so there is no new block to cut before. The blank line
        // ending at 14 is used, and the remaining 18 characters fit in one piece.
        QTest::newRow("at a blank line when nothing else")
            << "- aaaaaaaaaa\n\n- bbbbbbbbbb\n\n- c\n"
            << QStringList{"- aaaaaaaaaa\n\n", "- bbbbbbbbbb\n\n- c\n"};
        QTest::newRow("a paragraph at a line break")
            << "aaaaaaaaaaaa\nbbbbbbbbbbbb\ncccc\n"
            << QStringList{"aaaaaaaaaaaa\n", "bbbbbbbbbbbb\ncccc\n"};
        // The emoji takes two UTF-16 units, at 23 and 24. A cut at the limit of 24 would separate
        // them, so the piece ends at 23.
        QTest::newRow("a line over the limit, never inside a surrogate pair")
            << QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa\U0001F600bc")
            << QStringList{QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaa"), QStringLiteral("\U0001F600bc")};
        // The first piece refers to [d], whose definition is in the last one, and each piece is
        // rendered by itself, so a copy of the definition is appended. The copy is not counted
        // against the limit: 24 characters of text are already there before it is added. The piece
        // that does not use [d] gets no copy.
        QTest::newRow("a reference link's definition goes with it")
            << "See [the docs][d] now.\n\nAnother paragraph.\n\n[d]: https://x.io/d\n"
            << QStringList{"See [the docs][d] now.\n\n\n\n[d]: https://x.io/d\n",
                           "Another paragraph.\n\n", "[d]: https://x.io/d\n"};
    }
    void markdownPiecesReadTheSame()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, pieces);
        QCOMPARE(markdownPieces(markdown, 24), pieces);
    }

    // The limit is 6 here. Unlike the Markdown pieces, which keep their line breaks, a cut at a
    // break drops that break: seven empty lines become five breaks and one, the seventh lost at
    // the cut. A cut inside an overlong line drops nothing, so "abcdefghij" continues with "ghij".
    void plainPartInPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("within the limit") << "ab\ncd\n" << QStringList{"ab\ncd\n"};
        QTest::newRow("at the last line break") << "ab\ncd\nefgh" << QStringList{"ab\ncd", "efgh"};
        QTest::newRow("a line longer than the limit")
            << "abcdefghij\nk" << QStringList{"abcdef", "ghij\nk"};
        QTest::newRow("never inside a surrogate pair")
            << QStringLiteral("abcde\U0001F600xyz") << QStringList{"abcde", "\U0001F600xyz"};
        QTest::newRow("empty lines") << "\n\n\n\n\n\n\n" << QStringList{"\n\n\n\n\n", "\n"};
    }
    void plainPartInPieces()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QCOMPARE(plainAnswerPieces(text, 6), pieces);
    }

    void links()
    {
        AssistantHarness h;
        AiAssistantPageController page(h.backend);
        QList<QUrl> opened;
        // Collects the addresses instead of handing them to the desktop. The final comparison thus
        // shows both that accepted links reach the opener, in order, and that refused ones never
        // do.
        page.setUrlOpener([&opened](const QUrl &url) { opened << url; });
        QVERIFY(page.openLink("https://example.com/x"));
        QVERIFY(page.openLink("mailto:ops@example.com"));
        QVERIFY(!page.openLink("javascript:alert(1)"));
        // An allowed scheme is not enough: this address has no host and is refused.
        QVERIFY(!page.openLink("http://"));
        QVERIFY(!page.openLink("not a url at all%"));
        QVERIFY(!page.openLink(""));
        QCOMPARE(opened,
                 (QList<QUrl>{QUrl("https://example.com/x"), QUrl("mailto:ops@example.com")}));
    }

    void prompts_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("question");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<QString>("system");
        // A question of nothing but white space counts as empty and is replaced by the default
        // one. The "empty suggestion" row checks the same for the other mode, which has its own
        // default text and system message.
        QTest::newRow("blank question")
            << "query"
            << "  \n "
            << "\n\nQuestion: What needs attention?" << AiAssistantPageController::querySystem;
        QTest::newRow("trimmed question")
            << "query"
            << "  Is the NAS fine? "
            << "\n\nQuestion: Is the NAS fine?" << AiAssistantPageController::querySystem;
        QTest::newRow("empty suggestion")
            << "suggest_workflow"
            << ""
            << "\n\nSuggest one automation for: reduce noisy alerts or respond to camera.motion"
            << AiAssistantPageController::suggestWorkflowSystem;
    }

    void prompts()
    {
        QFETCH(QString, mode);
        QFETCH(QString, question);
        QFETCH(QString, tail);
        QFETCH(QString, system);
        AssistantHarness h;
        h.useLocalServer();
        AiAssistantPageController page(h.backend);
        page.setQuestion(question);
        await(page.run(mode));
        QCOMPARE(page.error(), QString());
        QVERIFY(lastPrompt(h).endsWith(tail));
        // The prompt is an opening that depends on the mode, then the context, then the tail
        // checked above. The store is empty, hence the zero counts.
        QVERIFY(lastPrompt(h).startsWith(mode == "query" ? "Context:\nResources: 0 (0 unhealthy)."
                                                         : "Given this ops context:\nResources: "));
        const Json sent = h.local.requestsTo("/v1/chat/completions").last().json();
        QCOMPARE(QString::fromStdString(sent["messages"][0]["content"].get<std::string>()), system);
        QCOMPARE(json::compact(sent["max_tokens"]), json::compact(Json(1024)));
        QCOMPARE(page.backendLabel(), QStringLiteral("ollama · llama3.2"));
        QVERIFY(page.answer().startsWith(QStringLiteral("llama3.2 answers: ")));
        QVERIFY(!page.running());
        // Trimming and the default text apply to what is sent; the field keeps what the user
        // typed, spaces included.
        QCOMPARE(page.question(), question);
    }

    void suggestWorkflowSystemText()
    {
        // Written out in full because prompts() compares the request with the same constant and so
        // would not notice a change to its text.
        QCOMPARE(AiAssistantPageController::suggestWorkflowSystem,
                 QStringLiteral("You suggest Kestrune automation rules as JSON only. Shape: "
                                "{\"name\":\"...\",\"trigger\":{\"type\":\"event\",\"event_type\":"
                                "\"...\"},\"conditions\":[],\"actions\":[{\"resource_id\":\"...\","
                                "\"action\":\"...\"}],\"cooldown_seconds\":60}. No markdown."));
    }

    void noBackendAndNextRun()
    {
        AssistantHarness h;
        // The harness offers no usable backend until useLocalServer() is called, so this first run
        // has to end in the error. The page is made before that call and still finds the server on
        // its second run.
        AiAssistantPageController page(h.backend);
        await(page.run(QStringLiteral("query")));
        QCOMPARE(page.error(),
                 QStringLiteral("Bad state: No AI backend available. Enable on-device AI, Ollama, "
                                "or BYO keys in Settings → AI."));
        QVERIFY(!page.hasAnswer());
        // The next run clears the line; an empty answer still shows its "Via" line.
        h.useLocalServer();
        // A reply without choices is a success with no text. hasAnswer() must therefore be true
        // while answer() is empty and there are no blocks, so neither of those can stand in for
        // it.
        h.local.server().enqueue("POST", "/v1/chat/completions",
                                 FakeReply::jsonText(R"({"choices":[]})"));
        await(page.run(QStringLiteral("query")));
        QCOMPARE(page.error(), QString());
        QVERIFY(page.hasAnswer());
        QCOMPARE(page.answer(), QString());
        QCOMPARE(page.backendLabel(), QStringLiteral("ollama · llama3.2"));
        QVERIFY(page.answerBlocks().isEmpty());
    }

    void storeFailureIsTheErrorLine()
    {
        AssistantHarness h;
        // Replaced before the page is constructed, because the page works on its own copy of the
        // backend and would not see a later change.
        h.backend.loadAreas = []() -> QCoro::Task<QList<AreaModel>> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // The exception is then kept in the task and raised where the task is awaited, as with
            // a real failing query, and not at the call itself.
            throw PlainException(QStringLiteral("database is locked"));
            co_return {};
        };
        AiAssistantPageController page(h.backend);
        await(page.run(QStringLiteral("query")));
        QCOMPARE(page.error(), QStringLiteral("Exception: database is locked"));
        QVERIFY(!page.running());
    }

    // The page goes while its request runs: nothing is updated and nothing crashes.
    void pageLeftDuringRequest()
    {
        AssistantHarness h;
        h.useLocalServer();
        CallGate gate;
        // The gate holds the reply back, which keeps the request open until release() and leaves
        // time to delete the page in between.
        h.local.server().enqueue("POST", "/v1/chat/completions",
                                 FakeReply::json(Json{{"choices", Json::array()}}).heldBy(&gate));
        // Every copy of the backend lives in the page and in its request's flow: once the
        // last goes, the flow has ended.
        std::weak_ptr<void> flow;
        {
            // The inner scope drops this local pointer at its end, so the captures in the router
            // function are what keeps the object alive. `flow` watches it without owning it.
            auto lent = std::make_shared<int>(0);
            flow = lent;
            h.backend.router = [lent, router = h.router] { return router; };
        }
        auto *page = new AiAssistantPageController(h.backend);
        // Drops the harness's own copy of the router function. This has to come after the page has
        // taken its copy, or the page would have no router; if it were left out, `flow` could
        // never expire.
        h.backend.router = nullptr;
        // Started without waiting for the result, since the reply does not come until the gate is
        // released further down.
        page->start(QStringLiteral("query"));
        QTRY_COMPARE(h.local.requestsTo("/v1/chat/completions").size(), 1);
        QVERIFY(page->running());
        delete page;
        // The page and its copy are gone, so what still holds the object is the running request:
        // the page was really deleted in the middle of it. After the release the flow must finish
        // and let go of the last copy.
        QVERIFY(!flow.expired());
        gate.release();
        QTRY_VERIFY(flow.expired());
    }

    void settingsLoad()
    {
        AssistantHarness h;
        // With the address missing from the store, the panel must show the default one. The
        // provider is stored with a leading space to show that loading hands values over
        // untrimmed.
        h.storage->contents().remove(OllamaAiBackend::baseUrlKey);
        h.storage->contents().insert(ByoAiBackend::providerKey, QStringLiteral(" Mistral"));
        AiSettingsPanelController panel(h.backend);
        // Loading is already under way when the constructor returns and finishes in the event
        // loop, hence the waiting check on the next line.
        QVERIFY(panel.loading());
        QTRY_VERIFY(!panel.loading());
        // Only the first six log entries are compared, in order: they are the panel's six fields.
        // Anything read later is left out of the check.
        QCOMPARE(
            h.storage->log.mid(0, 6),
            (QStringList{"read ai.ollama.base_url", "read ai.ollama.model", "read ai.byo.provider",
                         "read ai.byo.api_key", "read ai.byo.model", "read ai.byo.base_url"}));
        QCOMPARE(panel.property("ollamaBaseUrl").toString(),
                 QStringLiteral("http://127.0.0.1:11434"));
        QCOMPARE(panel.property("ollamaModel").toString(), QStringLiteral("llama3.2"));
        QCOMPARE(panel.property("byoProvider").toString(), QStringLiteral(" Mistral"));
        QCOMPARE(panel.property("byoApiKey").toString(), QString());
        QCOMPARE(panel.availability().size(), 3);
        QCOMPARE(panel.availability()[2].toMap()[QStringLiteral("name")].toString(),
                 QStringLiteral("byo"));
    }

    void settingsSave()
    {
        AssistantHarness h;
        h.useCloud();
        AiSettingsPanelController panel(h.backend);
        QTRY_VERIFY(!panel.loading());
        // Removes the reads made while loading, so that the log begins with what save() does.
        h.storage->log.clear();
        panel.setProperty("ollamaBaseUrl", QString());
        panel.setProperty("ollamaModel", QStringLiteral("  qwen2.5 "));
        panel.setProperty("byoApiKey", QStringLiteral("   "));
        panel.setProperty("byoModel", QStringLiteral(" "));
        panel.setProperty("byoBaseUrl", QString());
        await(panel.save());
        // Five writes for six fields: the blank API key is not written at all, while the blank
        // model and addresses are, which clears them.
        QCOMPARE(
            h.storage->log.mid(0, 5),
            (QStringList{"write ai.ollama.base_url", "write ai.ollama.model",
                         "write ai.byo.provider", "write ai.byo.model", "write ai.byo.base_url"}));
        QCOMPARE(panel.status(), QStringLiteral("Saved"));
        // The panel keeps the text as typed and the store gets it trimmed: "  qwen2.5 " here,
        // "qwen2.5" below.
        QCOMPARE(panel.property("ollamaModel").toString(), QStringLiteral("  qwen2.5 "));
        const auto &stored = h.storage->contents();
        QCOMPARE(stored.value(OllamaAiBackend::baseUrlKey), QString());
        QCOMPARE(stored.value(OllamaAiBackend::modelKey), QStringLiteral("qwen2.5"));
        QCOMPARE(stored.value(ByoAiBackend::apiKeyKey), h.cloud.apiKey());
        QCOMPARE(stored.value(ByoAiBackend::modelKey), QString());
        // The blank key kept the stored one: the cloud stays available; Ollama has no address.
        const QVariantList rows = panel.availability();
        QCOMPARE(rows[1].toMap()[QStringLiteral("available")].toBool(), false);
        QCOMPARE(rows[2].toMap()[QStringLiteral("available")].toBool(), true);

        // A key that is not blank replaces the stored one, without the spaces around it.
        panel.setProperty("byoApiKey", QStringLiteral(" sk-new "));
        await(panel.save());
        QCOMPARE(h.storage->contents().value(ByoAiBackend::apiKeyKey), QStringLiteral("sk-new"));
    }

    void settingsStorageFailure()
    {
        AssistantHarness h;
        h.storage->setReadError(std::make_exception_ptr(
            PlatformException(QStringLiteral("Locked"), QStringLiteral("keyring is locked"))));
        AiSettingsPanelController panel(h.backend);
        // A failed read must also end the loading state, or the panel would wait forever instead
        // of showing the error.
        QTRY_VERIFY(!panel.loading());
        QCOMPARE(panel.error(), QStringLiteral("PlatformException(Locked, keyring is locked)"));
        // An empty exception pointer switches the read error off, so that what fails during save()
        // is the writing.
        h.storage->setReadError({});
        h.storage->setWriteError(std::make_exception_ptr(
            PlatformException(QStringLiteral("Locked"), QStringLiteral("keyring is locked"))));
        await(panel.save());
        QVERIFY(!panel.saving());
        // A save that failed must not report "Saved", and the saving state has to end as it does
        // after a success.
        QCOMPARE(panel.status(), QString());
        QVERIFY(!panel.error().isEmpty());
    }
};

// The class is declared in a .cpp file, so the .moc file included below supplies the code that
// Q_OBJECT declares; without it the test would not link.
KESTRUNE_TEST(AssistantControllersTest)
#include "tst_assistant_controllers.moc"
