/*
 * Drives an expandable search field in a loaded window and checks what it reports to its owner and
 * what becomes of the draft text. The QML window plays the owner: it logs the submitted and
 * cleared signals in calls, in order, and writes submitted text into query, to which the field's
 * value is bound. Tests set query to act as the owner and read calls to see what was sent, or that
 * nothing was.
 */
#include "qml_fixture.h"
#include "test_main.h"

using namespace kestrune;

namespace {

// The owner applies what is submitted, as a page does.
const QByteArray kSearchWindow = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
Window {
    width: 800; height: 600
    property string query: ""
    property var calls: []
    KestruneExpandableSearchField { objectName: "search"; value: query
        hintText: "Search resources..."
        onSubmitted: (text) => { calls.push("submitted:" + text); query = text }
        onCleared: calls.push("cleared") }
}
)";

} // namespace

class TestSearchField : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void closedWithoutQueryIsTheButtonAlone()
    {
        KESTRUNE_LOAD_WINDOW(w, kSearchWindow);
        QQuickItem *search = w.find("search");
        QVERIFY(!w.find("valueLabel")->isVisible());
        QCOMPARE(search->implicitWidth(), 48.0);
        // Writing query on the window leaves the field's binding to it intact, so the new value
        // reaches the field. While closed, the draft follows that value.
        w.set("query", QStringLiteral("lamp"));
        QVERIFY(w.find("valueLabel")->isVisible());
        QCOMPARE(search->property("draft").toString(), QStringLiteral("lamp"));
        // The text field is made when the search first opens, with the value as its draft.
        QVERIFY(!w.find("searchField"));
        // This click creates the text field, so later lookups of searchField work only after it.
        w.click(w.find("searchButton"));
        QCOMPARE(w.find("searchField")->property("text").toString(), QStringLiteral("lamp"));
    }

    // Both rows must end in the same state; only the focus ring differs.
    void submitSendsTheTrimmedDraft_data()
    {
        QTest::addColumn<bool>("byKeyboard");
        QTest::newRow("submit button") << false;
        QTest::newRow("search key") << true;
    }
    void submitSendsTheTrimmedDraft()
    {
        QFETCH(bool, byKeyboard);
        KESTRUNE_LOAD_WINDOW(w, kSearchWindow);
        QQuickItem *search = w.find("search");
        w.click(w.find("searchButton"));
        QVERIFY(search->property("expanded").toBool());
        QQuickItem *field = w.find("searchField");
        // Typed keys go to the item with active focus, so typing before this wait is over could
        // lose them.
        QTRY_VERIFY(field->hasActiveFocus());
        w.type(QStringLiteral("  kitchen lamp  "));
        QCOMPARE(field->property("text").toString(), QStringLiteral("  kitchen lamp  "));
        // Typing alone reports nothing to the owner.
        QCOMPARE(w.get("calls").toList(), QVariantList());
        if (byKeyboard)
            QTest::keyClick(w.window(), Qt::Key_Return);
        else
            w.click(w.find("submitButton"));
        // Only the outer spaces go; the one between the words stays. Comparing the whole list also
        // proves that a single signal was sent.
        QCOMPARE(w.get("calls").toList(), QVariantList{"submitted:kitchen lamp"});
        QVERIFY(!search->property("expanded").toBool());
        QVERIFY(!field->hasActiveFocus());
        // The field now shows the trimmed text, not the typed draft.
        QCOMPARE(field->property("text").toString(), QStringLiteral("kitchen lamp"));
        // The focus stays in the search, on its button, so the next Tab goes on from here; its
        // ring shows when the keys closed it.
        QCOMPARE(w.window()->activeFocusItem(), w.find("searchButton"));
        QCOMPARE(w.find("searchButton")->property("visualFocus").toBool(), byKeyboard);
    }

    void tapOutsideRevertsTheDraft()
    {
        KESTRUNE_LOAD_WINDOW(w, kSearchWindow);
        w.set("query", QStringLiteral("lamp"));
        QQuickItem *search = w.find("search");
        w.click(w.find("searchButton"));
        QQuickItem *field = w.find("searchField");
        QTRY_VERIFY(field->hasActiveFocus());
        // The typed letter lands after the existing value, turning lamp into lamps, so there is a
        // changed draft to throw away.
        w.type(QStringLiteral("s"));
        QCOMPARE(field->property("text").toString(), QStringLiteral("lamps"));
        // This point is far from the field in the 800 by 600 window. Clicking there closes the
        // field without a signal and brings back the owner's value.
        w.clickAt(QPoint(700, 500));
        QVERIFY(!search->property("expanded").toBool());
        QCOMPARE(w.get("calls").toList(), QVariantList());
        QCOMPARE(field->property("text").toString(), QStringLiteral("lamp"));
    }

    void clearCallsClearedThenSubmitsNothing()
    {
        KESTRUNE_LOAD_WINDOW(w, kSearchWindow);
        w.set("query", QStringLiteral("lamp"));
        QQuickItem *search = w.find("search");
        w.click(w.find("searchButton"));
        QTRY_VERIFY(w.find("searchField")->hasActiveFocus());
        w.click(w.find("clearButton"));
        // Clearing sends two signals in this order. The owner's cleared handler only logs, so it
        // is the empty submission that empties query and thereby hides the label.
        QCOMPARE(w.get("calls").toList(), (QVariantList{"cleared", "submitted:"}));
        QVERIFY(!search->property("expanded").toBool());
        QCOMPARE(w.find("searchField")->property("text").toString(), QString());
        QVERIFY(!w.find("valueLabel")->isVisible());
    }

    // While open, a new value from the owner leaves the draft alone.
    void openFieldKeepsItsDraft()
    {
        KESTRUNE_LOAD_WINDOW(w, kSearchWindow);
        w.click(w.find("searchButton"));
        QTRY_VERIFY(w.find("searchField")->hasActiveFocus());
        w.type(QStringLiteral("fan"));
        // In a closed field this would replace the draft; here the user is still typing, and fan
        // must survive.
        w.set("query", QStringLiteral("other"));
        QCOMPARE(w.find("searchField")->property("text").toString(), QStringLiteral("fan"));
    }
};

KESTRUNE_TEST(TestSearchField)
#include "tst_search_field.moc"
