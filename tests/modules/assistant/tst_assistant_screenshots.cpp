// Renders the assistant page in the shell (an answer with a code block, a list and a link;
// the error line) and the settings panel, at 1280x800 and 800x600 in the light and the dark
// theme, to PNG files under "screenshots" beside the test, for a person to look at. Fails on
// a QML warning while rendering and on a blank picture.
#include "../../app/app_window.h"
#include "../../shared/widgets/qml_fixture.h"
#include "assistant_harness.h"

#include "shared/themes/kestrune_theme.h"

#include "render_checks.h"
#include "test_main.h"

#include <QDir>
#include <QFont>
#include <QImage>

using namespace kestrune;
using namespace kestrune::test;

namespace {

const char *kAnswer = R"(### Attention needed

Two things stand out in the **last hour**:

1. The *backup disk* is almost full.
2. The garage camera reported `camera.motion` 10 times.

A rule to quiet the camera at night:

```json
{"name":"Quiet garage","trigger":{"type":"event","event_type":"camera.motion"},
 "conditions":[],"actions":[],"cooldown_seconds":600}
```

See the [runbook](https://example.com/runbook) for details.)";

/// Sections of Markdown with a code block of a hundred lines in the middle.
std::string longAnswer()
{
    QString text;
    for (int i = 0; i < 120; ++i) {
        text += QStringLiteral("## Section %1\n\nThe *backup* of nas-%1 ran at 02:14; see the "
                               "[log %1](https://example.com/%1).\n\n- disk at 91%\n- `docker "
                               "restart backup`\n\n")
                    .arg(i);
        if (i == 60) {
            text += QStringLiteral("```yaml\n");
            for (int line = 0; line < 100; ++line)
                text +=
                    QStringLiteral("line_%1: keep the last 7 snapshots of volume %1\n").arg(line);
            text += QStringLiteral("```\n\n");
        }
    }
    return text.toStdString();
}

const QByteArray kPanelWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Assistant
ApplicationWindow {
    color: KestruneTheme.current.pageBackground
    AiSettingsPanel { objectName: "panel"; anchors.fill: parent }
}
)";

} // namespace

class AssistantScreenshotsTest : public QObject
{
    Q_OBJECT

    test::ScreenshotRun m_run;

private Q_SLOTS:
    void initTestCase() { m_run.begin(); }
    void init() { m_run.beginRow(); }
    void cleanup()
    {
        KestruneTheme::instance()->setCurrent(KestruneTheme::light());
        setAssistantBackend({});
        m_run.endRow();
    }
    void cleanupTestCase() { m_run.end(); }

    void pages_data() { addScreenRows(); }

    void pages()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        KestruneTheme::instance()->setCurrent(dark ? KestruneTheme::dark()
                                                   : KestruneTheme::light());
        AssistantHarness h;
        setAssistantBackend(h.backend);
        const QString suffix = test::screenRowSuffix(width, height, dark);

        KestruneApp::Services services;
        services.redirectState = [] {
            return RedirectState{RouterSessionState::Authenticated, true, false};
        };
        {
            AppWindow w(services, width, height);
            QVERIFY(w.isReady());
            w.shell().setProfileDisplayName(QStringLiteral("Ada Lovelace"));
            QQuickWindow *window = w.window();
            w.router().go(QStringLiteral("/assistant"));
            QTRY_VERIFY(w.find("submitQuestion"));

            // No backend yet: the error line.
            QQuickItem *submit = w.find("submitQuestion");
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              submit->mapToScene(QPointF(submit->width() / 2, 20)).toPoint());
            QTRY_VERIFY(w.find("assistantError"));
            m_run.save(window, "assistant_error" + suffix);

            h.useLocalServer();
            h.local.server().enqueue(
                "POST", "/v1/chat/completions",
                FakeReply::json(Json{
                    {"choices", Json::array({Json{{"message", Json{{"content", kAnswer}}}}})}}));
            QQuickItem *input = w.find("questionInput");
            input->setProperty("text", QStringLiteral("What needs attention tonight?"));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              submit->mapToScene(QPointF(submit->width() / 2, 20)).toPoint());
            QTRY_VERIFY(w.find("answerCode"));
            m_run.save(window, "assistant_answer" + suffix);

            // A long answer, in its middle: Markdown pieces and a code block cut into pieces
            // of one box.
            h.local.server().enqueue(
                "POST", "/v1/chat/completions",
                FakeReply::json(
                    Json{{"choices",
                          Json::array({Json{{"message", Json{{"content", longAnswer()}}}}})}}));
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                              submit->mapToScene(QPointF(submit->width() / 2, 20)).toPoint());
            auto *scroll = w.find("assistantScroll");
            QTRY_VERIFY(scroll && scroll->property("contentHeight").toReal() > 10 * height);
            QTRY_VERIFY([&] {
                scroll->setProperty("contentY", scroll->property("contentHeight").toReal() / 2);
                return w.find("answerCode") && w.find("answerCode")->isVisible();
            }());
            m_run.save(window, "assistant_long_answer" + suffix);

            // A long pasted question, laid out unshaped, the cursor at its end as a paste
            // leaves it: it reads as a short one does.
            QString question;
            for (int i = 0; question.size() < 300000; ++i)
                question += QStringLiteral("Line %1: why did the backup of nas-01 fail, and "
                                           "which office printers are offline?\n")
                                .arg(i);
            input->setProperty("text", question);
            input->setProperty("cursorPosition", question.size() - 20);
            scroll->setProperty("contentY", 0);
            QTRY_VERIFY(input->property("font").value<QFont>().styleStrategy() &
                        QFont::PreferNoShaping);
            m_run.save(window, "assistant_long_question" + suffix);
        }

        QmlWindow panel(kPanelWindow);
        QVERIFY2(panel.isReady(), qPrintable(panel.error()));
        panel.window()->resize(width, height);
        QTRY_VERIFY(panel.find("saveAiSettings"));
        m_run.save(panel.window(), "assistant_settings" + suffix);
    }
};

KESTRUNE_TEST(AssistantScreenshotsTest)
#include "tst_assistant_screenshots.moc"
