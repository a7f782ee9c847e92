/*
 * Drives the alert suppress button, the summary section and the date-and-time picker in real QML
 * windows. Each test builds a small QML document as text, loads it, finds items by objectName and
 * acts on them with clicks, property writes or invoked methods. Handlers in the QML record signals
 * in root properties, which the C++ side reads back. Popups open and close over time, so a test
 * waits for one state before it takes the next step.
 */
#include "qml_fixture.h"
#include "shared/widgets/kestrune_messenger.h"
#include "test_main.h"

#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

using namespace kestrune;
using kestrune::test::QmlWindow;

namespace {

const QByteArray kHeader = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
)";

// The body lands inside the root object, so properties declared in it become root properties that
// w.get and w.set can reach. Imports must come first in a QML document, hence the header in front.
QByteArray windowWith(const QByteArray &body)
{
    return kHeader + "ApplicationWindow { width: 800; height: 700\n" + body + "\n}";
}

// The visible button (menu item, dialog button) showing that text.
QQuickItem *buttonWithText(QQuickItem *from, const QString &text)
{
    if (!from)
        return nullptr;
    // Walks the visual tree depth first, parent before children, and stops at the first match. The
    // visibility test skips a button of the same text in a closed dialog, and inherits works on
    // the class name, so no private Qt header is needed.
    if (from->isVisible() && from->inherits("QQuickAbstractButton") &&
        from->property("text").toString() == text)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = buttonWithText(child, text))
            return found;
    }
    return nullptr;
}

QObject *popup(const QmlWindow &w, const char *name)
{
    // Popups are QObjects, not items, so they are looked up in the object tree. The result is null
    // while no popup of that name has been made.
    return w.root()->findChild<QObject *>(QString::fromLatin1(name));
}

} // namespace

class TestAlertControls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void suppressMenuOffersTheSixChoices()
    {
        KESTRUNE_LOAD_WINDOW(w, windowWith(R"(
            property int chosen: -1
            property int customs: 0
            AlertSuppressButton {
                objectName: "button"; x: 20; y: 20
                onSelected: (duration) => chosen = duration
                onCustomRequested: customs++
            }
        )"));
        // The menu is made on the first press.
        QVERIFY(!popup(w, "suppressMenu"));
        w.click(w.find("suppressFace"));
        QObject *menu = popup(w, "suppressMenu");
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());

        const QStringList labels{"5 minutes", "15 minutes",   "30 minutes",
                                 "1 hour",    "Indefinitely", "Custom"};
        for (int i = 0; i < labels.size(); ++i) {
            QQuickItem *item = w.find(QStringLiteral("suppressChoice%1").arg(i));
            QVERIFY(item);
            QCOMPARE(item->property("text").toString(), labels.at(i));
            QCOMPARE(item->height(), 48.0);
        }

        w.click(w.find("suppressChoice5"));
        QTRY_VERIFY(!menu->property("visible").toBool());
        // Custom reports through its own signal: chosen keeps its start value of -1, which no
        // choice index can equal.
        QCOMPARE(w.get("customs").toInt(), 1);
        QCOMPARE(w.get("chosen").toInt(), -1);

        w.click(w.find("suppressFace"));
        // The same menu pointer is used again, so the menu has to outlive its first closing.
        QTRY_VERIFY(menu->property("opened").toBool());
        w.click(w.find("suppressChoice3"));
        QTRY_COMPARE(w.get("chosen").toInt(), 3);
        QCOMPARE(w.get("customs").toInt(), 1);
    }

    void busyButtonDoesNotOpenItsMenu()
    {
        KESTRUNE_LOAD_WINDOW(w, windowWith(R"(
            AlertSuppressButton { objectName: "button"; x: 20; y: 20; busy: true }
        )"));
        QVERIFY(!w.find("button")->isEnabled());
        w.click(w.find("suppressFace"));
        w.settle();
        const QObject *menu = popup(w, "suppressMenu");
        // Two outcomes pass: the menu was never made, as it is made on a press, or it exists but
        // is not shown.
        QVERIFY(!menu || !menu->property("visible").toBool());
    }

    void summaryShowsRawDetailsOnlyForJson()
    {
        KESTRUNE_LOAD_WINDOW(w, windowWith(R"(
            property string alertText: '{"kind":"health","status":"down"}'
            AlertSummarySection { objectName: "section"; width: 500; summary: alertText }
        )"));
        QQuickItem *toggle = w.find("rawToggle");
        QVERIFY(toggle->isVisible());
        QVERIFY(!w.find("rawBox")->isVisible());
        QCOMPARE(w.find("section")->property("expanded").toBool(), false);

        w.click(toggle);
        QTRY_VERIFY(w.find("rawBox")->isVisible());
        const QString raw = w.find("rawText")->property("text").toString();
        // The input has no spaces between its tokens, so the indent and the space after the colon
        // prove that the JSON was laid out afresh.
        QVERIFY2(raw.contains(QStringLiteral("  \"status\": \"down\"")), qPrintable(raw));
        w.click(toggle);
        QTRY_VERIFY(!w.find("rawBox")->isVisible());

        w.set("alertText", QStringLiteral("Disk almost full"));
        QTRY_VERIFY(!toggle->isVisible());
        QCOMPARE(w.find("summaryText")->property("text").toString(),
                 QStringLiteral("Disk almost full"));
    }

    void pickerGivesAFutureInstantInUtc_data()
    {
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("expected"); // empty: refused
        // The clock reads 2030-01-15 10:00 in Kolkata (UTC+05:30).
        QTest::newRow("preset, an hour ahead")
            << -1 << -1 << QStringLiteral("2030-01-15T05:30:00Z");
        QTest::newRow("later today") << 23 << 59 << QStringLiteral("2030-01-15T18:29:00Z");
        QTest::newRow("exactly now") << 10 << 0 << QString();
        QTest::newRow("earlier today") << 9 << 30 << QString();
    }
    void pickerGivesAFutureInstantInUtc()
    {
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(QString, expected);
        // The JavaScript Date takes local time and counts months from 0, so the override is 15
        // January, 10:00 local. The expected values hold when the process runs at UTC+05:30: the
        // preset 11:00 local becomes 05:30Z.
        KESTRUNE_LOAD_WINDOW(w, windowWith(R"(
            property var result: "pending"
            KestruneSnackBarHost { objectName: "host"; anchors.fill: parent }
            AlertSuppressUntilPicker {
                objectName: "picker"
                nowOverride: new Date(2030, 0, 15, 10, 0)
                onFinished: (until) => result = until
            }
        )"));
        // The messenger is shared, so the spy starts here and counts just this row's messages.
        QSignalSpy snack(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        QMetaObject::invokeMethod(w.find("picker"), "open");
        QObject *dateDialog = popup(w, "suppressDateDialog");
        QTRY_VERIFY(dateDialog->property("opened").toBool());
        // Today is the first day offered; there is no earlier month.
        QVERIFY(!w.find("day14")->isEnabled());
        QVERIFY(w.find("day15")->isEnabled());
        QVERIFY(!w.find("previousMonth")->isEnabled());
        w.click(w.find("day15"));
        // The search starts at the window's root item because open dialogs sit in an overlay
        // outside the page content.
        w.click(buttonWithText(w.window()->contentItem(), QStringLiteral("OK")));

        QObject *timeDialog = popup(w, "suppressTimeDialog");
        QTRY_VERIFY(timeDialog->property("opened").toBool());
        QQuickItem *hours = w.find("hourTumbler");
        QQuickItem *minutes = w.find("minuteTumbler");
        QCOMPARE(hours->property("currentIndex").toInt(), 11);
        QCOMPARE(minutes->property("currentIndex").toInt(), 0);
        // A row with -1 keeps the preset of one hour ahead. Otherwise a tumbler's index equals its
        // value, so 23 and 59 select 23:59.
        if (hour >= 0) {
            hours->setProperty("currentIndex", hour);
            minutes->setProperty("currentIndex", minute);
        }
        QMetaObject::invokeMethod(timeDialog, "accept");

        QTRY_VERIFY(w.get("result").toString() != QStringLiteral("pending"));
        const QVariant result = w.get("result");
        if (expected.isEmpty()) {
            // A refused time arrives as JavaScript null or undefined, which convert to a null or
            // an invalid QVariant.
            QVERIFY(result.isNull() || !result.isValid());
            QCOMPARE(snack.size(), 1);
            QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Choose a time in the future"));
            QCOMPARE(snack.at(0).at(1).toInt(), 4000);
        } else {
            QCOMPARE(result.toDateTime().toUTC().toString(Qt::ISODate), expected);
            QCOMPARE(snack.size(), 0);
        }
    }

    void pickerCancelledGivesNothing()
    {
        KESTRUNE_LOAD_WINDOW(w, windowWith(R"(
            property var result: "pending"
            AlertSuppressUntilPicker { objectName: "picker"; onFinished: (until) => result = until }
        )"));
        QMetaObject::invokeMethod(w.find("picker"), "open");
        QObject *dateDialog = popup(w, "suppressDateDialog");
        QTRY_VERIFY(dateDialog->property("opened").toBool());
        // The last day offered is five years (1825 days) ahead.
        QCOMPARE(w.find("picker")->property("_last").toDateTime().date(),
                 QDateTime::currentDateTime().addSecs(157680000).date());
        // Rejecting the first dialog still has to fire finished, with null, or the owner would be
        // left waiting. The time dialog must not appear on this path.
        QMetaObject::invokeMethod(dateDialog, "reject");
        QTRY_VERIFY(w.get("result").isNull());
        QVERIFY(!popup(w, "suppressTimeDialog")->property("visible").toBool());
    }
};

KESTRUNE_TEST(TestAlertControls)
#include "tst_alert_controls.moc"
