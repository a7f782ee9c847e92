// The keyboard through the shared controls: where the focus goes as popups open and close,
// what Enter and Space press, the drop-down lists, and the focus ring.
#include "qml_fixture.h"
#include "shared/themes/kestrune_theme.h"
#include "test_main.h"

#include <QScopeGuard>
#include <QSignalSpy>

using kestrune::KestruneTheme;
using kestrune::KestruneThemeData;
using kestrune::test::QmlWindow;

namespace {

// Imports alone, with no root object, so focusComesIntoView() can write a window of its own. It
// must stay above kDialogWindow, which is built from it through windowWith() during static
// initialisation; within one file that runs from top to bottom.
const QByteArray kHeader = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
)";

// Properties at the start of the body become properties of the window root, where w.get() finds
// them.
QByteArray windowWith(const QByteArray &body)
{
    return kHeader + "ApplicationWindow { width: 800; height: 600\n" + body + "\n}";
}

// Null when nothing in the window has the active focus; focusedName() turns that into a text.
QQuickItem *focused(const QmlWindow &w)
{
    return w.window()->activeFocusItem();
}

QString focusedName(const QmlWindow &w)
{
    QQuickItem *item = focused(w);
    return item ? item->objectName() : QStringLiteral("<none>");
}

// The texts of the open choice list's rows that show a focus ring.
QStringList ringedRows(const QmlWindow &w)
{
    QStringList texts;
    // Without an open list there may be no such item; the null is carried through the next lines
    // and ends as an empty result.
    QQuickItem *rows = w.find(QStringLiteral("choiceRows"));
    QQuickItem *content = rows ? rows->property("contentItem").value<QQuickItem *>() : nullptr;
    // The rows are children of the view's content item, not of the view. That item can hold other
    // children as well, and those without a focusRing are skipped below.
    for (QQuickItem *row : content ? content->childItems() : QList<QQuickItem *>()) {
        QQuickItem *ring = QmlWindow::findItem(row, QStringLiteral("focusRing"));
        // A ring counts just when it is really on show, with its ancestors visible too.
        if (ring && ring->isVisible())
            texts << row->property("text").toString();
    }
    return texts;
}

// Sends press and release to the window, not to an item, so the key goes wherever the focus is. A
// test that has the focus in the wrong place therefore fails as it would for a user.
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

// Each test loads a fresh window, places the focus, sends keys through key() and then reads the
// focus by object name. Waits use the QTRY macros where a popup opens or closes, since its focus
// change may come later than the key.
class KeyboardTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogOpensOnItsFirstFieldAndGivesTheFocusBack()
    {
        KESTRUNE_LOAD_WINDOW(w, kDialogWindow);
        QObject *dialog = w.get("dialog").value<QObject *>();
        QQuickItem *opener = w.find(QStringLiteral("opener"));
        // The focus reason matters: a control reports visualFocus for a keyboard reason such as
        // Tab, but not for a pointer press. The test needs the opener to start with its ring.
        opener->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(opener->property("visualFocus").toBool());

        // The second pass is the telling one: the first leaves the focus on "second", and the
        // dialog must not resume there.
        for (int opening = 0; opening < 2; ++opening) {
            // Space presses the opener, which works in the second pass because the first has given
            // the focus back to it.
            key(w, Qt::Key_Space);
            QTRY_VERIFY(dialog->property("opened").toBool());
            // Every opening starts in the first field, whatever the last one left focused.
            QTRY_COMPARE(focusedName(w), QStringLiteral("first"));
            w.type(QStringLiteral("ab"));
            // The dialog is the same object each time and keeps its text, so the second pass types
            // after the first "ab" and gets "abab".
            QCOMPARE(w.find(QStringLiteral("first"))->property("text").toString(),
                     opening == 0 ? QStringLiteral("ab") : QStringLiteral("abab"));
            key(w, Qt::Key_Tab);
            QCOMPARE(focusedName(w), QStringLiteral("second"));
            key(w, Qt::Key_Escape);
            // Waits until the popup is fully gone, not just told to close.
            QTRY_VERIFY(!dialog->property("visible").toBool());
            // Back on the opener, with its ring: Tab goes on from there, not from the top.
            QTRY_COMPARE(focusedName(w), QStringLiteral("opener"));
            // The focus must come back with a keyboard reason; having activeFocus alone would not
            // show the ring.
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
        // The dialog has four stops. Five Tabs from "first" give second, cancel, ok, then wrap to
        // first and second, without reaching "before" or "opener" in the window behind.
        for (int i = 0; i < 5; ++i) {
            key(w, Qt::Key_Tab);
            order << focusedName(w);
        }
        QCOMPARE(order, (QStringList{"second", "cancel", "ok", "first", "second"}));
        // Enter on a focused button presses it; the dialog closes and the opener has the focus.
        key(w, Qt::Key_Tab);
        // The loop ended on "second", so two Tabs, to cancel and then ok, reach the button to
        // press.
        key(w, Qt::Key_Tab);
        QCOMPARE(focusedName(w), QStringLiteral("ok"));
        key(w, Qt::Key_Return);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // Exactly one press: neither a repeat in the dialog nor a second effect as the focus moves
        // back.
        QCOMPARE(w.get("accepted").toInt(), 1);
        QTRY_COMPARE(focusedName(w), QStringLiteral("opener"));
    }

    void aPointerOpenedDialogStillTakesTheKeysButShowsNoRing()
    {
        KESTRUNE_LOAD_WINDOW(w, kDialogWindow);
        QObject *dialog = w.get("dialog").value<QObject *>();
        // Opened with a click and closed with Escape below: how it was opened decides about the
        // ring, not the key that closes it.
        w.click(w.find(QStringLiteral("opener")));
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_COMPARE(focusedName(w), QStringLiteral("first"));
        key(w, Qt::Key_Escape);
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(focusedName(w), QStringLiteral("opener"));
        // The opener has the focus again but without a ring, the opposite of the keyboard case in
        // the first test.
        QVERIFY(!w.find(QStringLiteral("opener"))->property("visualFocus").toBool());
    }

    // Enter, Return and Space press every kind of button once; a disabled one stays unpressed.
    void keysPressAFocusedButton_data()
    {
        // Each control text must contain " {" exactly once, since the test puts the object name
        // and position in at that spot. The handlers count in presses, a property of the window
        // root.
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("presses");
        const QByteArray button = "KestruneButton { text: \"Go\"; onClicked: presses++ }";
        QTest::newRow("button, Return") << button << int(Qt::Key_Return) << 1;
        QTest::newRow("button, keypad Enter") << button << int(Qt::Key_Enter) << 1;
        QTest::newRow("button, Space") << button << int(Qt::Key_Space) << 1;
        // The focus policy is set explicitly, so that it is the disabled state and not a missing
        // policy that keeps the key from pressing.
        QTest::newRow("disabled button, Return")
            << QByteArray("KestruneButton { text: \"Go\"; enabled: false; focusPolicy: Qt.TabFocus; "
                          "onClicked: presses++ }")
            << int(Qt::Key_Return) << 0;
        QTest::newRow("icon button, Return")
            << QByteArray("KestruneIconButton { iconName: \"search\"; onClicked: presses++ }")
            << int(Qt::Key_Return) << 1;
        QTest::newRow("chip, Return")
            << QByteArray("KestruneChip { text: \"Lights\"; onClicked: presses++ }")
            << int(Qt::Key_Return) << 1;
        // The row sets its own focusPolicy so that Tab from the button before it can land on it.
        QTest::newRow("list item, Enter")
            << QByteArray("KestruneListItem { width: 300; text: \"Hall\"; focusPolicy: Qt.TabFocus; "
                          "onClicked: presses++ }")
            << int(Qt::Key_Enter) << 1;
        // Counts onTriggered, the signal a menu item has for being chosen, where the other rows
        // count onClicked.
        QTest::newRow("menu item, Return")
            << QByteArray("KestruneMenuItem { text: \"Rename\"; focusPolicy: Qt.TabFocus; "
                          "onTriggered: presses++ }")
            << int(Qt::Key_Return) << 1;
        // The tap target of a card or row.
        QTest::newRow("tap area, Return")
            << QByteArray("KestruneTapArea { anchors.fill: undefined; width: 200; height: 60; "
                          "onClicked: presses++ }")
            << int(Qt::Key_Return) << 1;
        // Setting anchors.fill to undefined clears the anchor; otherwise a fill would override the
        // width and height given here, and x and y as well.
        QTest::newRow("tap area, Space")
            << QByteArray("KestruneTapArea { anchors.fill: undefined; width: 200; height: 60; "
                          "onClicked: presses++ }")
            << int(Qt::Key_Space) << 1;
        QTest::newRow("disabled tap area, Return")
            << QByteArray("KestruneTapArea { anchors.fill: undefined; width: 200; height: 60; "
                          "enabled: false; onClicked: presses++ }")
            << int(Qt::Key_Return) << 0;
        // Counts just when checked is already true in the handler, so a result of 1 shows both
        // that the key pressed the button and that the toggle came before the signal.
        QTest::newRow("checkable icon button toggles, Return")
            << QByteArray("KestruneIconButton { iconName: \"star\"; checkable: true; "
                          "onClicked: if (checked) presses++ }")
            << int(Qt::Key_Return) << 1;
    }
    void keysPressAFocusedButton()
    {
        QFETCH(QByteArray, control);
        QFETCH(int, pressed);
        QFETCH(int, presses);
        // The target gets its name and a place below the "before" button, which is the starting
        // point for Tab.
        KESTRUNE_LOAD_WINDOW(w, windowWith("property int presses: 0\n"
                                           "KestruneButton { objectName: \"before\"; text: \"Before\" }\n" +
                                           control.replace(" {", " { objectName: \"target\"; x: 20; y: 100;")));
        w.find(QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
        key(w, Qt::Key_Tab);
        // Tab passes over disabled controls, so for the rows that expect no press the focus is
        // requested directly before the key is sent.
        if (presses > 0)
            QCOMPARE(focusedName(w), QStringLiteral("target"));
        else
            w.find(QStringLiteral("target"))->forceActiveFocus(Qt::TabFocusReason);
        // The data column holds plain ints, hence the cast back to a key.
        key(w, Qt::Key(pressed));
        QCOMPARE(w.get("presses").toInt(), presses);
    }

    // Enter in a text field is the field's: it presses no button beside it.
    void enterInAFieldPressesNoButton()
    {
        KESTRUNE_LOAD_WINDOW(w, windowWith(R"(
            property int presses: 0
            Column {
                KestruneTextField { objectName: "field"; label: "Name" }
                KestruneButton { objectName: "submit"; text: "Create"; onClicked: presses++ }
            }
        )"));
        w.find(QStringLiteral("field"))->forceActiveFocus(Qt::TabFocusReason);
        w.type(QStringLiteral("ann"));
        key(w, Qt::Key_Return);
        // Return must not travel on from the field to the button beside it, and the field keeps
        // the focus.
        QCOMPARE(w.get("presses").toInt(), 0);
        QCOMPARE(focusedName(w), QStringLiteral("field"));
    }

    // A drop-down opens from the keyboard, moves with the arrows, chooses with Enter or Space,
    // closes with Escape, and hands the focus back to its field each time.
    void dropDownWorksWithTheKeys_data()
    {
        // A negative number in opening stands for that key with Alt held. The list opens on row 1,
        // so chosen is counted from there; -1 means that nothing was chosen.
        QTest::addColumn<QList<int>>("opening");
        QTest::addColumn<QList<int>>("inside");
        QTest::addColumn<int>("chosen");
        // From row 1, Down moves to 2 and Return chooses it.
        QTest::newRow("Space, Down, Enter")
            << QList<int>{Qt::Key_Space} << QList<int>{Qt::Key_Down, Qt::Key_Return} << 2;
        // From row 1, Up moves to 0, and Space chooses like Enter does.
        QTest::newRow("Enter, Up, Space")
            << QList<int>{Qt::Key_Return} << QList<int>{Qt::Key_Up, Qt::Key_Space} << 0;
        // End jumps to the last of the four rows, index 3, whatever the starting row.
        QTest::newRow("Alt+Down, End, keypad Enter")
            << QList<int>{-Qt::Key_Down} << QList<int>{Qt::Key_End, Qt::Key_Enter} << 3;
        // Two Downs reach row 3 and the third has nowhere further to go; Home then leads to 0 and
        // Down to 1. The result is the row that was current already, and choosing it still has to
        // count as a choice.
        QTest::newRow("Space, Down past the end, Home, Down, Return")
            << QList<int>{Qt::Key_Space}
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Home, Qt::Key_Down,
                          Qt::Key_Return}
            << 1;
        // Moving to row 2 is not choosing it: after Escape, picked keeps its initial -1 and
        // choices stays 0.
        QTest::newRow("Space, Down, Escape") << QList<int>{Qt::Key_Space}
                                             << QList<int>{Qt::Key_Down, Qt::Key_Escape} << -1;
    }
    void dropDownWorksWithTheKeys()
    {
        QFETCH(QList<int>, opening);
        QFETCH(QList<int>, inside);
        QFETCH(int, chosen);
        // The handler records the index but leaves currentIndex at 1. The field's text is
        // therefore still "Kitchen" at the end, even in the rows that choose something else.
        KESTRUNE_LOAD_WINDOW(w, windowWith(R"(
            property int picked: -1
            property int choices: 0
            KestruneButton { objectName: "before"; text: "Before" }
            KestruneDropDownField {
                objectName: "field"; y: 80; width: 300; label: "Area"
                items: ["Hall", "Kitchen", "Garage", "Attic"]
                currentIndex: 1
                onChosen: (index) => { picked = index; choices++ }
            }
        )"));
        QQuickItem *field = w.find(QStringLiteral("field"));
        QObject *menu = field->property("menu").value<QObject *>();
        w.find(QStringLiteral("before"))->forceActiveFocus(Qt::TabFocusReason);
        key(w, Qt::Key_Tab);
        QCOMPARE(focusedName(w), QStringLiteral("field"));
        // The sign carries the Alt modifier: -Qt::Key_Down becomes Key_Down with Alt, while
        // positive values are sent plain.
        for (int k : opening)
            key(w, Qt::Key(std::abs(k)), k < 0 ? Qt::AltModifier : Qt::NoModifier);
        // The keys for inside the list must not be sent before this, or they could go to the field
        // instead.
        QTRY_VERIFY(menu->property("opened").toBool());
        // Opened from the keyboard: the chosen row is the current one, with the ring, and no
        // other row shows one.
        QCOMPARE(menu->property("currentRow").toInt(), 1);
        // Tells a list opened by keys from one opened by pointer, before an arrow has been
        // pressed.
        QVERIFY(menu->property("keyboardMoved").toBool());
        // Compares the whole list of ringed rows, so a second ring fails as surely as a missing
        // one.
        QTRY_COMPARE(ringedRows(w), QStringList{QStringLiteral("Kitchen")});
        for (int k : inside)
            key(w, Qt::Key(k));
        QTRY_VERIFY(!menu->property("visible").toBool());
        QCOMPARE(w.get("picked").toInt(), chosen);
        // Counted apart from picked, because a choice reported twice would leave the same index.
        QCOMPARE(w.get("choices").toInt(), chosen >= 0 ? 1 : 0);
        QTRY_COMPARE(focusedName(w), QStringLiteral("field"));
        // Typed keys do not change a read-only field's text.
        QCOMPARE(field->property("text").toString(), QStringLiteral("Kitchen"));
    }

    // Tab to a control below what a scrolled view shows brings it into view with room for its
    // ring, Shift+Tab back up as well, through every view it sits in; a pointer's focus scrolls
    // nothing. One keeper in the window serves them all.
    void focusComesIntoView_data()
    {
        QTest::addColumn<QByteArray>("qml");
        // "Buttons {}" is a placeholder that the test replaces with a Repeater of eight buttons.
        // The list row has no placeholder, as its delegates have the same button0 to button7
        // names.
        QTest::newRow("a page") << QByteArray(R"(
            Flickable {
                id: view
                objectName: "view"
                width: 300; height: 190
                clip: true
                contentHeight: column.height
                Column { id: column; spacing: 40; Buttons {} }
            })");
        // A list inside a page that scrolls too: the list scrolls first, then the page.
        QTest::newRow("a list in a page") << QByteArray(R"(
            Flickable {
                id: page
                width: 300; height: 300
                clip: true
                contentHeight: 400
                ListView {
                    id: view
                    objectName: "view"
                    y: 150
                    width: 300; height: 180
                    clip: true
                    model: 8
                    spacing: 40
                    delegate: KestruneButton { objectName: "button" + index; text: "Button " + index }
                }
            })");
    }
    void focusComesIntoView()
    {
        QFETCH(QByteArray, qml);
        QByteArray body = qml;
        // No effect on the list row, whose text does not contain the placeholder.
        body.replace("Buttons {}", R"(Repeater {
                        model: 8
                        KestruneButton { objectName: "button" + index; text: "Button " + index }
                    })");
        // Written out here instead of through windowWith(), because the keeper needs an id to
        // refer to the window by.
        KESTRUNE_LOAD_WINDOW(w, kHeader + "ApplicationWindow { id: root; width: 800; height: 600\n" +
                                    "property KestruneFocusInView keeper: KestruneFocusInView { window: root }\n" +
                                    body + "\n}");
        QQuickItem *view = w.find(QStringLiteral("view"));
        // Shown in the window, through every view it sits in.
        const auto shows = [&](const QString &name, qreal room = 0) {
            QQuickItem *item = w.find(name);
            // Climbs from the inner view to the window root, so in the nested row the button must
            // lie within the list and also within the page.
            for (QQuickItem *v = view; v; v = v->parentItem()) {
                // Content items and other plain parents do not clip here. A ListView is a
                // Flickable too, so it is counted.
                if (!v->inherits("QQuickFlickable"))
                    continue;
                // The button's box in the view's own coordinates, so the scroll position is
                // already in it. The room is kept free at the bottom edge alone: with a height of
                // 190 and room 5, the bottom may be at 185 at most.
                const QRectF box = item->mapRectToItem(v, QRectF(0, 0, item->width(), item->height()));
                if (box.top() < 0 || box.bottom() > v->height() - room)
                    return false;
            }
            return true;
        };
        w.find(QStringLiteral("button0"))->forceActiveFocus(Qt::TabFocusReason);
        // One Tab per button: five take the focus from button0 to button5, which starts below the
        // visible part.
        for (int i = 0; i < 5; ++i)
            key(w, Qt::Key_Tab);
        QCOMPARE(focusedName(w), QStringLiteral("button5"));
        // Makes sure that scrolling was needed, so the check on button5 means something.
        QVERIFY(view->property("contentY").toReal() > 0);
        // With room for the ring below it.
        QVERIFY(shows(QStringLiteral("button5"), 5));
        // Back up the same way; now the view has to scroll towards its start for button0 to show.
        for (int i = 0; i < 5; ++i)
            key(w, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedName(w), QStringLiteral("button0"));
        QVERIFY(shows(QStringLiteral("button0")));

        // A press on a button shown in part gives it the focus and leaves the views.
        QList<QQuickItem *> views;
        // The same climb as in shows(), kept as a list from the inner view outwards, so positions
        // can be compared view by view.
        for (QQuickItem *v = view; v; v = v->parentItem()) {
            if (v->inherits("QQuickFlickable"))
                views << v;
        }
        // A snapshot of the scroll positions, taken before and after the press.
        const auto places = [&] {
            QList<qreal> ys;
            for (QQuickItem *v : views)
                ys << v->property("contentY").toReal();
            return ys;
        };
        const auto topShows = [&](QQuickItem *item) {
            for (QQuickItem *v : views) {
                // Tests the very point that is pressed later, 4 px below the button's top edge,
                // and keeps it 4 px clear of the view's bottom. A point outside a view would press
                // something else.
                const qreal y = item->mapToItem(v, QPointF(0, 4)).y();
                if (y < 0 || y > v->height() - 4)
                    return false;
            }
            return true;
        };
        const QList<qreal> before = places();
        QQuickItem *partly = nullptr;
        // Looks for a button that is cut off somewhere but whose top strip can be pressed. button0
        // is left out, as it has the focus already and is shown in full.
        for (int i = 1; i < 8 && !partly; ++i) {
            QQuickItem *b = w.find(QStringLiteral("button%1").arg(i));
            // A list makes its delegates as needed, so a far button may not exist. The null check
            // has to come first, because shows() uses the item without a check.
            if (b && !shows(b->objectName()) && topShows(b))
                partly = b;
        }
        // If the sizes ever change so that no button is cut off, the test stops here and does not
        // pass without having tried anything.
        QVERIFY(partly);
        w.click(partly, QPointF(partly->width() / 2, 4));
        QCOMPARE(focused(w), partly);
        // The focus has moved to a button that is partly hidden, yet no view may have scrolled;
        // the Tabs above had to scroll for the same situation.
        QCOMPARE(places(), before);
    }

    // The ring shows for focus from the keyboard only, and stands out at 3:1 or more from
    // every surface a control sits on, in both themes.
    void focusRingStandsOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QByteArray>("surface");
        // Two themes by eight surfaces, 16 rows. The surface is a property path that the test
        // appends to "KestruneTheme." in the QML.
        for (bool dark : {false, true}) {
            for (const char *surface : {"current.pageBackground", "colorScheme.surface",
                                        "colorScheme.surfaceContainerLow",
                                        "colorScheme.surfaceContainer",
                                        "colorScheme.surfaceContainerHigh",
                                        "colorScheme.surfaceContainerHighest", "current.cardColor",
                                        "current.bottomBarBackground"})
                QTest::newRow((QByteArray(dark ? "dark " : "light ") + surface).constData())
                    << dark << QByteArray(surface);
        }
    }
    void focusRingStandsOut()
    {
        QFETCH(bool, dark);
        QFETCH(QByteArray, surface);
        KestruneTheme *theme = KestruneTheme::instance();
        // A copy, taken before the change, as the theme object is shared by the whole process.
        const KestruneThemeData before = theme->current();
        theme->setCurrent(dark ? KestruneTheme::dark() : KestruneTheme::light());
        // A failed QCOMPARE or QVERIFY returns from the function at once; the guard still puts the
        // old theme back, so later tests do not run in the wrong one.
        const auto restore = qScopeGuard([&] { theme->setCurrent(before); });
        // The surface fills the window behind both buttons, so the pixels next to a button are
        // either its ring or this colour.
        KESTRUNE_LOAD_WINDOW(w, windowWith("Rectangle { anchors.fill: parent; color: KestruneTheme." +
                                           surface + R"( }
            KestruneButton { objectName: "first"; x: 40; y: 40; text: "First"; variant: "outlined" }
            KestruneButton { objectName: "second"; x: 40; y: 120; text: "Second"; variant: "tonal" }
        )"));
        QQuickItem *first = w.find(QStringLiteral("first"));
        QQuickItem *second = w.find(QStringLiteral("second"));
        // Returns the ring's pixel first and the surface's second, both level with the button's
        // middle. For a button at x 40 they are the columns 36 and 31.
        const auto ringAt = [&](QQuickItem *button) {
            // The ring's middle, 3.5 px out from the button's left edge, and the surface 8 px out.
            const QImage shot = w.window()->grabWindow();
            const QPointF mid = button->mapToScene(QPointF(0, button->height() / 2));
            return std::pair{shot.pixelColor((mid + QPointF(-4, 0)).toPoint()),
                             shot.pixelColor((mid + QPointF(-9, 0)).toPoint())};
        };
        // A press with the pointer focuses without a ring.
        w.click(first);
        QTRY_VERIFY(first->hasActiveFocus());
        auto [ring, around] = ringAt(first);
        // Equal colours mean that nothing is drawn where the ring would be.
        QCOMPARE(ring, around);
        // Tab brings the ring.
        key(w, Qt::Key_Tab);
        // "second" is the next control after the clicked one, so a single Tab moves the focus
        // there for a keyboard reason.
        QTRY_VERIFY(second->hasActiveFocus());
        // Waits for the ring to be drawn, since the focus changes before the picture does. Without
        // the wait, the contrast could be measured on two samples of the bare surface.
        QTRY_VERIFY(ringAt(second).first != ringAt(second).second);
        std::tie(ring, around) = ringAt(second);
        // The message gives both colours and the ratio, so a failing theme and surface can be
        // judged from the log.
        QVERIFY2(kestrune::test::look::contrast(ring, around) >= 3.0,
                 qPrintable(QStringLiteral("ring %1 on %2: %3:1")
                                .arg(ring.name(), around.name())
                                .arg(kestrune::test::look::contrast(ring, around), 0, 'f', 2)));
    }
};

// The class has Q_OBJECT in a .cpp file, so the moc output is included below it, after the full
// definition it depends on.
KESTRUNE_TEST(KeyboardTest)
#include "tst_keyboard.moc"
