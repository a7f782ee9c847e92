#include "../../shared/widgets/qml_fixture.h"
#include "alerts_harness.h"

#include "core/services/alert_contexts.h"
#include "shared/widgets/alert_settings_model.h"

#include "test_main.h"

#include <QtTest>

using namespace kestrune;
using test::AlertsHarness;
using test::QmlWindow;

namespace {

const QByteArray kPageWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
import Kestrune.Alerts
ApplicationWindow {
    width: 1000; height: 900
    id: window
    AlertsPage { objectName: "page"; anchors.fill: parent }
    KestruneSnackBarHost { anchors.fill: parent }
    // As the console has it: the focused control kept in view.
    KestruneFocusInView { window: window }
}
)";

/// The alert row that holds `item`, by its name; empty for none.
QString rowOf(QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (item->objectName().startsWith(QLatin1String("alertRow_")))
            return item->objectName();
    }
    return {};
}

QQuickItem *inside(QQuickItem *row, const QString &name)
{
    return QmlWindow::findItem(row, name);
}

} // namespace

/// The alerts page as a user drives it, over a real store and a fake daemon.
class AlertsPageUiTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AlertsHarness> m_h;

private Q_SLOTS:
    void init()
    {
        m_h = std::make_unique<AlertsHarness>();
        m_h->configure();
        QList<AlertModel> alerts = AlertsHarness::openAlerts(3);
        alerts[2].status = AlertStatus::acknowledged;
        alerts[0].summary = QStringLiteral(R"({"metric_key":"cpu_percent","value":97})");
        AlertHistoryEntry raised;
        raised.action = QStringLiteral("raised");
        raised.createdAt = DateTime::nowUtc();
        alerts[0].history << raised;
        m_h->seed(alerts);
        setAlertsPageBackend(m_h->backend);
        setAlertSettingsBackend(AlertSettingsBackend::fromContainer(m_h->container));
    }

    void cleanup()
    {
        setAlertsPageBackend({});
        setAlertSettingsBackend({});
        m_h.reset();
    }

    void selectAndActOnAlerts()
    {
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QTRY_VERIFY(w.find("alertRow_a1"));
        QQuickItem *a1 = w.find("alertRow_a1");
        QQuickItem *a3 = w.find("alertRow_a3");
        QVERIFY(a3);
        // Only open alerts carry the action bar; every row has its priority menu.
        QVERIFY(inside(a1, "actionButtons")->isVisible());
        QVERIFY(!inside(a3, "actionButtons")->isVisible());
        QVERIFY(inside(a3, "priorityButton")->isEnabled());
        QCOMPARE(inside(a3, "statusText")->property("text").toString(),
                 QStringLiteral("Status: acknowledged"));

        // One row: "1 selected" and Clear; the header box stays unticked.
        w.click(inside(a1, "rowCheckBox"));
        QTRY_COMPARE(w.find("selectionText")->property("text").toString(),
                     QStringLiteral("1 selected"));
        QVERIFY(w.find("clearSelection")->isVisible());
        QCOMPARE(w.find("headerCheckBox")->property("checkState").toInt(), int(Qt::Unchecked));

        // The header box selects all; the bulk buttons act on the open ones.
        w.click(w.find("clearSelection"));
        w.click(w.find("headerCheckBox"));
        QTRY_COMPARE(w.find("headerCheckBox")->property("checkState").toInt(), int(Qt::Checked));
        QTRY_VERIFY(w.find("acknowledgeAll")->isVisible());
        QVERIFY(w.find("acknowledgeAll")->isEnabled());
        w.click(w.find("acknowledgeAll"));
        QTRY_COMPARE(m_h->server.requests().size(), 2);
        QCOMPARE(m_h->requestPaths(), (QStringList{"POST /api/v1/alerts/a1/acknowledge",
                                                   "POST /api/v1/alerts/a2/acknowledge"}));
        QTRY_COMPARE(w.find("selectionText")->property("text").toString(),
                     QStringLiteral("Select alerts"));
    }

    void outsideTextIsDrawnPlain()
    {
        // The daemon's title and history words never act as markup on the card.
        QList<AlertModel> alerts = AlertsHarness::openAlerts(1);
        alerts[0].id = QStringLiteral("m1");
        alerts[0].title = QStringLiteral("<b>mark</b> <img src=\"x.png\">");
        AlertHistoryEntry entry;
        entry.action = QStringLiteral("<b>mark</b>");
        entry.actorId = QStringLiteral("<i>someone</i>");
        entry.createdAt = DateTime::nowUtc();
        alerts[0].history << entry;
        m_h->seed(alerts);
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QTRY_VERIFY(w.find("alertRow_m1"));
        QTRY_VERIFY(w.markupReaders(QStringLiteral("<b>mark</b>")).first >= 2);
        QCOMPARE(w.markupReaders(QStringLiteral("<b>mark</b>")).second, 0);
    }

    void rowActionsReachTheDaemon()
    {
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QTRY_VERIFY(w.find("alertRow_a2"));
        QQuickItem *a2 = w.find("alertRow_a2");

        w.click(inside(a2, "acknowledgeButton"));
        QTRY_COMPARE(m_h->server.requests().size(), 1);
        QCOMPARE(m_h->server.lastRequest().path, QStringLiteral("/api/v1/alerts/a2/acknowledge"));
        QTRY_VERIFY(inside(w.find("alertRow_a2"), "acknowledgeButton")->isEnabled());

        // The priority menu sends the chosen priority.
        a2 = w.find("alertRow_a2");
        w.click(inside(a2, "priorityButton"));
        QTRY_VERIFY(w.find("priority_low") && w.find("priority_low")->isVisible());
        w.settle();
        // The five priorities by their names alone, the current one ("high") too: the badge
        // already shows it.
        for (const char *priority : {"critical", "high", "medium", "low", "informational"}) {
            QQuickItem *item = w.find(QStringLiteral("priority_") + QLatin1String(priority));
            QVERIFY(item);
            QVERIFY2(!item->property("showsCheck").toBool(), priority);
            QVERIFY2(!item->property("leadingSlot").toBool(), priority);
        }
        w.click(w.find("priority_low"));
        QTRY_COMPARE(m_h->server.requests().size(), 2);
        QCOMPARE(m_h->server.lastRequest().json(), Json::parse(R"({"priority":"low"})"));

        // The suppression menu's "Indefinitely" sends the indefinite form and says so.
        QTRY_VERIFY(inside(w.find("alertRow_a2"), "suppressButton")->isEnabled());
        w.click(inside(w.find("alertRow_a2"), "suppressFace"));
        w.settle();
        QTRY_VERIFY(w.find("suppressChoice4"));
        w.click(w.find("suppressChoice4"));
        QTRY_COMPARE(m_h->server.requests().size(), 3);
        QCOMPARE(m_h->server.lastRequest().json(), Json::parse(R"({"indefinite":true})"));
    }

    // The priority chosen with the keys: the chip shows its ring, and keeps the focus while
    // the change is sent, so Tab goes on inside the same card.
    void priorityChangedWithTheKeysKeepsThePlace()
    {
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QTRY_VERIFY(w.find("alertRow_a2"));
        QQuickWindow *window = w.window();
        QQuickItem *chip = inside(w.find("alertRow_a2"), "priorityButton");
        chip->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(QmlWindow::findItem(chip, "focusRing")->isVisible());
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(w.find("priority_critical") && w.find("priority_critical")->hasActiveFocus());
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QTRY_VERIFY(w.find("priority_low")->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(m_h->server.requests().size(), 1);
        QCOMPARE(m_h->server.lastRequest().json(), Json::parse(R"({"priority":"low"})"));
        // The closed menu gives the focus back to the chip, which holds it while the change
        // is sent and after.
        QTRY_COMPARE(window->activeFocusItem(), chip);
        QTRY_VERIFY(!chip->property("busy").toBool());
        QCOMPARE(window->activeFocusItem(), chip);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(rowOf(window->activeFocusItem()), QStringLiteral("alertRow_a2"));
    }

    // A list longer than the window: Tab reaches every card, the view following it down.
    void tabReachesEveryAlert()
    {
        m_h->seed(AlertsHarness::openAlerts(14));
        QByteArray qml = kPageWindow;
        qml.replace("height: 900", "height: 500");
        KESTRUNE_LOAD_WINDOW(w, qml);
        QTRY_VERIFY(w.find("alertRow_a1"));
        QQuickWindow *window = w.window();
        QSet<QString> reached;
        QQuickItem *first = nullptr;
        for (int stop = 0; stop < 400; ++stop) {
            QTest::keyClick(window, Qt::Key_Tab);
            test::look::waitForLayout(window);
            QQuickItem *now = window->activeFocusItem();
            if (now && now == first)
                break;
            if (!first)
                first = now;
            if (const QString row = rowOf(now); !row.isEmpty())
                reached << row;
        }
        for (int i = 1; i <= 14; ++i)
            QVERIFY2(reached.contains(QStringLiteral("alertRow_a%1").arg(i)),
                     qPrintable(QString::number(i)));
    }

    void preferencesPanelToggles()
    {
        KESTRUNE_LOAD_WINDOW(w, kPageWindow);
        QTRY_VERIFY(w.find("alertRow_a1"));
        QVERIFY(!w.find("alertSettingsFlyout")->isVisible());
        QCOMPARE(w.find("alertSettingsToggle")->property("tooltip").toString(),
                 QStringLiteral("Alert settings"));
        w.click(w.find("alertSettingsToggle"));
        QTRY_VERIFY(w.find("alertSettingsFlyout")->isVisible());
        QCOMPARE(w.find("alertSettingsToggle")->property("tooltip").toString(),
                 QStringLiteral("Hide alert settings"));
    }
};

KESTRUNE_TEST(AlertsPageUiTest)
#include "tst_alerts_page_ui.moc"
