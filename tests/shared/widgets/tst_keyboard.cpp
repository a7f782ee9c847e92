// The keyboard through the shared controls: where the focus goes as popups open and close.
#include "qml_fixture.h"
#include "test_main.h"

#include <QSignalSpy>

using kestrune::test::QmlWindow;

namespace {

const QByteArray kHeader = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
)";

QByteArray windowWith(const QByteArray &body)
{
    return kHeader + "ApplicationWindow { width: 800; height: 600\n" + body + "\n}";
}

QQuickItem *focused(const QmlWindow &w)
{
    return w.window()->activeFocusItem();
}

QString focusedName(const QmlWindow &w)
{
    QQuickItem *item = focused(w);
    return item ? item->objectName() : QStringLiteral("<none>");
}

void key(const QmlWindow &w, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(w.window(), k, mods);
}

// A dialog with two fields and its buttons, opened by a button; a sheet (a plain popup with the
// same guide) with a drop-down field first.
const QByteArray kDialogWindow = windowWith(R"(
    property alias dialog: dialog
    property int accepted: 0
    Column {
        x: 20; y: 20; spacing: 8
        KestruneButton { objectName: "before"; text: "Before" }
        KestruneButton { objectName: "opener"; text: "Open"; onClicked: dialog.open() }
    }
    KestruneDialog {
        id: dialog
        objectName: "dialog"
        title: "Edit"
        KestruneTextField { objectName: "first"; label: "Name" }
        KestruneTextField { objectName: "second"; label: "Value" }
        actions: [
            KestruneButton { objectName: "cancel"; variant: "text"; text: "Cancel"; onClicked: dialog.reject() },
            KestruneButton { objectName: "ok"; variant: "text"; text: "OK"; onClicked: { accepted++; dialog.accept() } }
        ]
    }
)");

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogOpensOnItsFirstFieldAndGivesTheFocusBack()
    {
        KESTRUNE_LOAD_WINDOW(w, kDialogWindow);
        QObject *dialog = w.get("dialog").value<QObject *>();
        QQuickItem *opener = w.find(QStringLiteral("opener"));
        opener->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(opener->property("visualFocus").toBool());

        for (int opening = 0; opening < 2; ++opening) {
            key(w, Qt::Key_Space);
            QTRY_VERIFY(dialog->property("opened").toBool());
            // Every opening starts in the first field, whatever the last one left focused.
            QTRY_COMPARE(focusedName(w), QStringLiteral("first"));
            w.type(QStringLiteral("ab"));
            QCOMPARE(w.find(QStringLiteral("first"))->property("text").toString(),
                     opening == 0 ? QStringLiteral("ab") : QStringLiteral("abab"));
            key(w, Qt::Key_Tab);
            QCOMPARE(focusedName(w), QStringLiteral("second"));
            key(w, Qt::Key_Escape);
            QTRY_VERIFY(!dialog->property("visible").toBool());
            // Back on the opener, with its ring: Tab goes on from there, not from the top.
            QTRY_COMPARE(focusedName(w), QStringLiteral("opener"));
            QVERIFY(opener->property("visualFocus").toBool());
        }
    }

    void tabStaysInsideAnOpenDialog()
    {
        KESTRUNE_LOAD_WINDOW(w, kDialogWindow);
        QObject *dialog = w.get("dialog").value<QObject *>();
        QQuickItem *opener = w.find(QStringLiteral("opener"));
        opener->forceActiveFocus(Qt::TabFocusReason);
        key(w, Qt::Key_Space);
        QTRY_COMPARE(focusedName(w), QStringLiteral("first"));
        QStringList order;
        for (int i = 0; i < 5; ++i) {
            key(w, Qt::Key_Tab);
            order << focusedName(w);
        }
        QCOMPARE(order, (QStringList{"second", "cancel", "ok", "first", "second"}));
        // Escape closes it; the opener has the focus again.
        key(w, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(focusedName(w), QStringLiteral("opener"));
    }

    void aPointerOpenedDialogStillTakesTheKeysButShowsNoRing()
    {
        KESTRUNE_LOAD_WINDOW(w, kDialogWindow);
        QObject *dialog = w.get("dialog").value<QObject *>();
        w.click(w.find(QStringLiteral("opener")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_COMPARE(focusedName(w), QStringLiteral("first"));
        key(w, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(focusedName(w), QStringLiteral("opener"));
        QVERIFY(!w.find(QStringLiteral("opener"))->property("visualFocus").toBool());
    }

};

KESTRUNE_TEST(KeyboardTest)
#include "tst_keyboard.moc"
