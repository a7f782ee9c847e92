// The assistant page and its settings panel as a user drives them, over a real store and
// the stand-ins.
#include "../../shared/widgets/qml_fixture.h"

#include "modules/assistant/ai_assistant_page_controller.h"
#include "modules/assistant/answer_markdown.h"
#include "modules/assistant/assistant_backend.h"

#include "assistant_harness.h"
#include "test_main.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <algorithm>

using namespace kestrune;
using namespace kestrune::test;

namespace {

const QByteArray kPageWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Assistant
ApplicationWindow {
    width: 900; height: 700
    AiAssistantPage { objectName: "page"; anchors.fill: parent }
}
)";

const QByteArray kPanelWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Assistant
ApplicationWindow {
    width: 700; height: 900
    AiSettingsPanel { objectName: "panel"; anchors.fill: parent }
}
)";

/// Every shown text item of that name, in the order of the visual tree.
void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &found)
{
    if (from->objectName() == name)
        found << from;
    for (QQuickItem *child : from->childItems())
        collect(child, name, found);
}

/// The text items of an answer that exist (its text, or text shown plain).
QList<QQuickItem *> madePieces(const QmlWindow &w)
{
    QList<QQuickItem *> shown;
    for (const char *name : {"answerText", "answerPlain"})
        collect(w.window()->contentItem(), QLatin1String(name), shown);
    std::sort(shown.begin(), shown.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({}).y() < b->mapToScene({}).y();
    });
    return shown;
}

/// What a text item shows, without its markup.
QString shownText(QQuickItem *text)
{
    QString out;
    QMetaObject::invokeMethod(text, "getText", Q_RETURN_ARG(QString, out), Q_ARG(int, 0),
                              Q_ARG(int, text->property("length").toInt()));
    return out;
}

/// Scrolls to the answer's end (again while the pieces that come in find their height, as a
/// user would) until its last piece, ending in `lastLine`, is made and in view.
bool scrolledToTheEnd(QmlWindow &w, const QString &lastLine)
{
    QQuickItem *scroll = w.find("assistantScroll");
    return QTest::qWaitFor(
        [&] {
            scroll->setProperty("contentY",
                                scroll->property("contentHeight").toReal() - scroll->height());
            const QList<QQuickItem *> shown = madePieces(w);
            return !shown.isEmpty() && shownText(shown.last()).trimmed().endsWith(lastLine) &&
                   shown.last()->mapToItem(scroll, {0, shown.last()->height()}).y() <=
                       scroll->height() + 40;
        },
        30000);
}

/// Asks the page 200K characters of `line` (numbered by its %1), which the stand-in answers
/// with, the question in the prompt; returns the page's controller.
QObject *askLong(QmlWindow &w, const QString &line)
{
    QObject *controller = w.find("page")->property("controller").value<QObject *>();
    QString question;
    for (int i = 0; question.size() < 200 * 1024; ++i)
        question += line.arg(i);
    controller->setProperty("question", question);
    w.click(w.find("submitQuestion"));
    return controller;
}

/// A question of `size` characters in lines as wide as a window.
QString longQuestion(qsizetype size)
{
    QString question;
    for (int i = 0; question.size() < size; ++i)
        question += QStringLiteral("line %1 of a long question, as wide as a window: the "
                                   "backup of nas-01 ran out of memory at 02:14 again.\n")
                        .arg(i);
    return question;
}

QTextDocument *documentOf(QQuickItem *textArea)
{
    return textArea->property("textDocument").value<QQuickTextDocument *>()->textDocument();
}

/// The lines of a document as laid out.
int laidOutLines(const QTextDocument *doc)
{
    int lines = 0;
    for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

} // namespace

class AssistantUiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AssistantHarness> m_h;

private Q_SLOTS:
    void init()
    {
        m_h = std::make_unique<AssistantHarness>();
        setAssistantBackend(m_h->backend);
    }
    void cleanup()
    {
        setAssistantBackend({});
        m_h.reset();
    }

    void askAndAnswer()
    {
        m_h->useLocalServer();
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QQuickItem *input = w.find("questionInput");
        QVERIFY(input);
        w.click(input);
        w.type(QStringLiteral("Why is the NAS hot?"));
        // Enter breaks the line; it does not submit.
        QTest::keyClick(w.window(), Qt::Key_Return);
        QCOMPARE(m_h->local.server().requests().size(), 0);
        QVERIFY(input->property("text").toString().endsWith(QLatin1Char('\n')));
        // Tab and Ctrl+Tab move the focus on to the buttons and Shift+Tab back, typing nothing.
        const QString typed = input->property("text").toString();
        QTest::keyClick(w.window(), Qt::Key_Tab);
        QCOMPARE(w.window()->activeFocusItem(), w.find("suggestWorkflow"));
        QTest::keyClick(w.window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(w.window()->activeFocusItem(), input);
        QTest::keyClick(w.window(), Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(w.window()->activeFocusItem(), w.find("suggestWorkflow"));
        QCOMPARE(input->property("text").toString(), typed);

        w.click(w.find("submitQuestion"));
        QTRY_VERIFY(w.find("backendLabel") && w.find("backendLabel")->isVisible());
        QCOMPARE(w.find("backendLabel")->property("text").toString(),
                 QStringLiteral("Via ollama · llama3.2"));
        QTRY_VERIFY(w.find("answerText"));
        QVERIFY(w.find("answerText")
                    ->property("text")
                    .toString()
                    .contains(QStringLiteral("llama3.2 answers: Context:")));
        QVERIFY(w.find("submitQuestion")->isEnabled());
        QVERIFY(!w.find("assistantError")->isVisible());
    }

    void longAnswerIsMadeNearTheViewOnly()
    {
        // The stand-in answers with the prompt, the question in it: 200K characters of one
        // paragraph, cut into pieces at its line breaks.
        m_h->useLocalServer();
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QObject *controller = askLong(w, QStringLiteral("line %1 of a long question\n"));
        const QString question = controller->property("question").toString();
        QTRY_VERIFY_WITH_TIMEOUT(controller->property("answerBlocks").toList().size() > 10, 30000);
        const QVariantList blocks = controller->property("answerBlocks").toList();
        const auto made = [&] { return madePieces(w); };
        // The view shows the answer's start: of about a hundred pieces, only those within a
        // view's height of it exist (a piece, one paragraph, wraps to a few hundred pixels).
        QVERIFY(blocks.size() > 50);
        QTRY_VERIFY_WITH_TIMEOUT(w.find("answerText"), 30000);
        w.settle();
        QVERIFY2(made().size() <= 10, QByteArray::number(made().size()));

        // Scrolled to its end, the last piece is there, stacked on the one before without a
        // gap, and still only a few are made.
        const QString lastLine = question.trimmed().section(QLatin1Char('\n'), -1);
        QVERIFY(scrolledToTheEnd(w, lastLine));
        const QList<QQuickItem *> atEnd = made();
        QVERIFY2(atEnd.size() <= 10, QByteArray::number(atEnd.size()));
        QVERIFY(atEnd.size() >= 2);
        const QQuickItem *before = atEnd[atEnd.size() - 2];
        QVERIFY(
            shownText(const_cast<QQuickItem *>(before))
                .contains(
                    blocks[blocks.size() - 2].toMap().value("source").toString().trimmed().section(
                        QLatin1Char('\n'), -1)));
        // (Once the column has placed the pieces that came in.)
        QTRY_COMPARE(atEnd.last()->mapToScene({}).y(),
                     before->mapToScene({}).y() + before->height());

        // "Copy all" on any piece copies the whole answer.
        QCOMPARE(atEnd.last()->property("wholeText").toString().trimmed(),
                 controller->property("answer").toString().trimmed());
    }

    void longAnswerIsMarkdownToItsEnd()
    {
        // Far past the first pieces, a section is a heading and its link opens when clicked.
        m_h->useLocalServer();
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        auto *controller = qobject_cast<AiAssistantPageController *>(
            w.find("page")->property("controller").value<QObject *>());
        QVERIFY(controller);
        QList<QUrl> opened;
        controller->setUrlOpener([&opened](const QUrl &url) { opened << url; });
        askLong(w, QStringLiteral("## Section %1\n\nSee [link %1](https://example.com/%1) for "
                                  "the details.\n\n"));
        const QString question = controller->question();
        const QString lastLink = question.trimmed().section(QLatin1Char('\n'), -1);
        const QString number = lastLink.section(QLatin1Char(' '), 2, 2).section(']', 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->answerBlocks().isEmpty(), 30000);
        QVERIFY(scrolledToTheEnd(w, QStringLiteral("for the details.")));
        w.settle();
        QQuickItem *last = madePieces(w).last();
        const QString shown = shownText(last);
        QVERIFY2(!shown.contains(QStringLiteral("## Section")), qPrintable(shown.right(300)));
        QVERIFY2(!shown.contains(QStringLiteral("](https")), qPrintable(shown.right(300)));
        QVERIFY(shown.contains(QStringLiteral("Section %1").arg(number)));
        QVERIFY(
            shown.trimmed().endsWith(QStringLiteral("See link %1 for the details.").arg(number)));

        const QString label = QStringLiteral("link %1").arg(number);
        QRectF at;
        QMetaObject::invokeMethod(last, "positionToRectangle", Q_RETURN_ARG(QRectF, at),
                                  Q_ARG(int, int(shown.lastIndexOf(label) + 2)));
        QVERIFY(at.isValid());
        const QPointF point = last->mapToScene(at.center());
        QTest::mouseClick(w.window(), Qt::LeftButton, {}, point.toPoint());
        QTRY_COMPARE(opened,
                     QList<QUrl>{QUrl(QStringLiteral("https://example.com/%1").arg(number))});
    }

    void onlyThePiecesInViewAreDrawn()
    {
        // Lines of a window's width: pieces about a view tall, so that some are made near the
        // view without being in it.
        m_h->useLocalServer();
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        askLong(w, QStringLiteral("line %1 of a long question, as wide as a window: the backup "
                                  "of nas-01 ran out of memory at 02:14.\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w.find("answerText"), 30000);
        QQuickItem *scroll = w.find("assistantScroll");
        QVERIFY(scroll);
        // Down to the middle a view at a time, as a user reads.
        const qreal middle = scroll->property("contentHeight").toReal() / 2;
        while (scroll->property("contentY").toReal() < middle) {
            scroll->setProperty("contentY",
                                scroll->property("contentY").toReal() + scroll->height());
            QTest::qWait(20);
        }
        w.settle();
        const auto inView = [&](QQuickItem *piece) {
            const qreal top = piece->mapToItem(scroll, {0, 0}).y();
            return top + piece->height() >= -100 && top <= scroll->height() + 100;
        };
        const QList<QQuickItem *> pieces = madePieces(w);
        QVERIFY(!pieces.isEmpty());
        int drawn = 0;
        for (QQuickItem *piece : pieces) {
            QCOMPARE(piece->isVisible(), inView(piece));
            drawn += piece->isVisible() ? 1 : 0;
        }
        // The view is covered, and some made pieces wait out of it, undrawn.
        QVERIFY(drawn >= 1);
        QVERIFY2(drawn < pieces.size(), QByteArray::number(pieces.size()));
    }

    void longQuestionIsLaidOutUnshaped()
    {
        // Every new width lays the field's whole text out again: a long pasted question is laid
        // out unshaped, a third of the time. The field keeps the text as given, wraps it to a
        // new width and stays editable at its end; a short question is shaped as before.
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QQuickItem *input = w.find("questionInput");
        QVERIFY(input);
        const auto shaped = [input] {
            return !(input->property("font").value<QFont>().styleStrategy() &
                     QFont::PreferNoShaping);
        };
        QVERIFY(shaped());
        QObject *controller = w.find("page")->property("controller").value<QObject *>();
        const QString question = longQuestion(100 * 1024);
        controller->setProperty("question", question);
        QTRY_VERIFY(!shaped());
        QCOMPARE(input->property("text").toString(), question);
        QTextDocument *doc = documentOf(input);
        const int lines = laidOutLines(doc);
        QVERIFY(lines > 0);
        w.window()->setWidth(500);
        QTRY_VERIFY(laidOutLines(doc) > lines);
        for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next())
            QVERIFY(doc->documentLayout()->blockBoundingRect(block).width() <=
                    input->width() + 0.5);

        const int end = question.size();
        QMetaObject::invokeMethod(input, "select", Q_ARG(int, end - 7), Q_ARG(int, end - 1));
        QCOMPARE(input->property("selectedText").toString(), question.mid(end - 7, 6));
        input->forceActiveFocus();
        input->setProperty("cursorPosition", end);
        w.type(QStringLiteral("ok?"));
        QTRY_COMPARE(controller->property("question").toString(), question + QStringLiteral("ok?"));

        controller->setProperty("question", QStringLiteral("Why is the NAS hot?"));
        QTRY_VERIFY(shaped());
        QCOMPARE(input->property("lineCount").toInt(), 1);
    }

    void errorLine()
    {
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        w.click(w.find("suggestWorkflow"));
        QTRY_VERIFY(w.find("assistantError")->isVisible());
        QVERIFY(w.find("assistantError")
                    ->property("message")
                    .toString()
                    .startsWith(QStringLiteral("Bad state: No AI backend available.")));
        QVERIFY(!w.find("answerView")->isVisible());
    }

    void settingsPanel()
    {
        KESTRUNE_LOAD_WINDOW(w, kPanelWindow);
        QTRY_VERIFY(w.find("saveAiSettings") && w.find("saveAiSettings")->isVisible());
        QCOMPARE(w.find("ollamaBaseUrl")->property("text").toString(),
                 QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(w.find("byoProvider")->property("text").toString(), QStringLiteral("OpenAI"));
        for (const char *row : {"availability_platform", "availability_ollama", "availability_byo"})
            QVERIFY2(w.find(row) && !w.find(row)->property("available").toBool(), row);

        w.click(w.find("byoProvider"));
        QTRY_VERIFY(w.find("provider_anthropic") && w.find("provider_anthropic")->isVisible());
        w.click(w.find("provider_anthropic"));
        QTRY_COMPARE(w.find("byoProvider")->property("text").toString(),
                     QStringLiteral("Anthropic"));

        w.click(w.find("byoApiKey"));
        w.type(m_h->cloud.apiKey());
        QCOMPARE(w.find("byoApiKey")->property("displayText").toString(),
                 QString(m_h->cloud.apiKey().size(), QChar(0x2022)));
        w.click(w.find("saveAiSettings"));
        QTRY_VERIFY(w.find("aiSettingsStatus") && w.find("aiSettingsStatus")->isVisible());
        QCOMPARE(w.find("aiSettingsStatus")->property("text").toString(), QStringLiteral("Saved"));
        QCOMPARE(m_h->storage->contents().value(QStringLiteral("ai.byo.provider")),
                 QStringLiteral("anthropic"));
        QTRY_VERIFY(w.find("availability_byo")->property("available").toBool());
    }
};

KESTRUNE_TEST(AssistantUiTest)
#include "tst_assistant_ui.moc"
