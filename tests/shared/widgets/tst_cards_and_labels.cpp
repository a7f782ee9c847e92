/*
 * Tests the shared cards, labels, badges, tooltips and add button by loading small QML windows and
 * checking what they draw and report. Test bodies keep state in root properties that the C++ side
 * sets and reads, and simulated mouse and key input takes the place of the user. The theme, the
 * clipboard and the messenger are shared by the whole process, so tests restore, clear or spy on
 * them where earlier state could matter. Two checks need no window: one for the contrast
 * arithmetic and one that samples the pixels of a bundled picture.
 */
#include "qml_fixture.h"
#include "shared/themes/kestrune_theme.h"
#include "shared/themes/kestrune_tokens.h"
#include "shared/widgets/kestrune_messenger.h"
#include "test_main.h"

#include <QClipboard>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

// The QML module is linked statically; this pulls its types in.
Q_IMPORT_QML_PLUGIN(Kestrune_SharedPlugin)

using namespace kestrune;
using kestrune::test::QmlWindow;

namespace {

const QByteArray kCardsHeader = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kestrune.Shared
)";

// The size is a parameter because card margins and the add button change with the window's width.
// The body is placed inside the root Window, so properties it declares are root properties.
QByteArray cardsWindowWith(const QByteArray &body, int width = 800, int height = 600)
{
    return kCardsHeader + "Window { width: " + QByteArray::number(width) +
           "; height: " + QByteArray::number(height) + "\n" + body + "\n}";
}

} // namespace

// A slot whose name ends in _data fills the rows for the slot of the same name without it, which
// then runs once per row. Q_OBJECT in a .cpp file also needs the .moc include at the end.
class TestCardsAndLabels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void copyPutsTheMessageOnTheClipboardAndTellsTheUser()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            KestruneSnackBarHost { objectName: "host"; anchors.fill: parent }
            CopyableErrorMessage { objectName: "box"; width: 400; message: "Bad state: no token" }
        )"));
        // The spy is set up before the click, and the clipboard is emptied so that text left by an
        // earlier test cannot satisfy the comparison.
        QSignalSpy requested(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        QGuiApplication::clipboard()->clear();

        w.click(w.find("copyButton"));

        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Bad state: no token"));
        QCOMPARE(requested.size(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), QStringLiteral("Copied to clipboard"));
        QCOMPARE(requested.at(0).at(1).toInt(), 4000);
        QTRY_COMPARE(w.find("host")->property("currentText").toString(),
                     QStringLiteral("Copied to clipboard"));
    }

    void copyOffScreenCopiesSilently()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            KestruneSnackBarHost { anchors.fill: parent }
            CopyableErrorMessage { objectName: "box"; width: 400; visible: false; message: "gone" }
        )"));
        QSignalSpy requested(KestruneMessenger::instance(), &KestruneMessenger::snackBarRequested);
        // A hidden box cannot be clicked, so copy is called directly. The text still reaches the
        // clipboard, but no snack bar is asked for.
        QMetaObject::invokeMethod(w.find("box"), "copy");
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("gone"));
        QCOMPARE(requested.size(), 0);
    }

    void errorBoxFollowsItsMessageAndLineLimits()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            property string text: "one line"
            CopyableErrorMessage { objectName: "box"; width: 400; message: text }
        )"));
        QQuickItem *box = w.find("box");
        QQuickItem *copy = w.find("copyButton");
        const qreal line = box->property("lineHeight").toReal();
        // The height is lines * lineHeight + 24, with the line count held between 2 and 8. At a
        // line height of 20, one line gives 64 and twenty lines give 184.
        QVERIFY(line > 0);
        // A single line still takes two lines of height.
        QCOMPARE(box->height(), 2 * line + 24);
        QVERIFY(copy->isEnabled());

        QStringList lines;
        for (int i = 1; i <= 20; ++i)
            lines.append(QStringLiteral("line %1").arg(i));
        w.set("text", lines.join(QLatin1Char('\n')));
        QCOMPARE(w.find("messageField")->property("text").toString(),
                 lines.join(QLatin1Char('\n')));
        // Twenty lines are capped at 8 lines of height; the field and the clipboard still hold the
        // whole text.
        QCOMPARE(box->height(), 8 * line + 24);
        w.click(copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(QLatin1Char('\n')));

        w.set("text", QString());
        QVERIFY(!copy->isEnabled());
    }

    void emptyStateShowsErrorsInACopyableBox()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            property bool failed: false
            EmptyState { anchors.fill: parent; title: "No providers"; message: "boom"
                         icon: "hub"; isError: failed }
        )"));
        QQuickItem *errorBox = w.find("errorBox");
        QQuickItem *plain = w.find("messageText");
        // Both views exist at once and isError swaps which of them is visible, so the pointers
        // found here stay usable after the change.
        QVERIFY(!errorBox->isVisible());
        QVERIFY(plain->isVisible());
        w.set("failed", true);
        QVERIFY(errorBox->isVisible());
        QVERIFY(!plain->isVisible());
        QCOMPARE(errorBox->property("message").toString(), QStringLiteral("boom"));
    }

    void severityBadge_data()
    {
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("usesOutline");
        QTest::newRow("critical") << "critical"
                                  << "CRITICAL" << false;
        QTest::newRow("informational") << "informational"
                                       << "INFORMATIONAL" << true;
        QTest::newRow("unlisted") << "debug"
                                  << "DEBUG" << true;
        // The capital matters: High gets the outline colour like an unlisted name, while its text
        // is upper-cased all the same.
        QTest::newRow("capitalised") << "High"
                                     << "HIGH" << true;
    }
    void severityBadge()
    {
        QFETCH(QString, severity);
        QFETCH(QString, text);
        QFETCH(bool, usesOutline);
        KESTRUNE_LOAD_WINDOW(w,
                             cardsWindowWith("SeverityBadge { objectName: \"badge\"; severity: \"" +
                                             severity.toUtf8() + "\" }"));
        QQuickItem *label = w.find("label");
        QCOMPARE(label->property("text").toString(), text);
        const QColor outline = KestruneTheme::instance()->colorScheme().outline;
        const QColor expected = usesOutline ? outline : QColor::fromRgba(0xFFE53935);
        QCOMPARE(w.find("badge")->property("tone").value<QColor>(), expected);
    }

    // Every badge and pill tone, in both schemes: the text keeps the tone's hue and reaches
    // WCAG AA (4.5:1) on the fill actually drawn, and sits in the middle of the badge.
    void badgeTextIsReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QByteArray>("item");
        const QList<QByteArray> items = {
            "SeverityBadge { severity: \"critical\" }",
            "SeverityBadge { severity: \"high\" }",
            "SeverityBadge { severity: \"medium\" }",
            "SeverityBadge { severity: \"low\" }",
            "SeverityBadge { severity: \"other\"; dense: true; height: 40 }",
            // The monitor health pills: OK, Warning, Critical.
            "StatusPill { label: \"OK\"; color: \"#43A047\" }",
            "StatusPill { label: \"Warning\"; color: \"#FDD835\" }",
            "StatusPill { label: \"Critical\"; color: \"#E53935\"; height: 40 }",
        };
        // Two schemes times eight items give 16 rows. The scheme prefix keeps the row names
        // distinct, and the items with height 40 check that the text stays centred when the badge
        // has a height forced on it.
        for (bool dark : {false, true})
            for (const QByteArray &item : items)
                QTest::newRow((QByteArray(dark ? "dark " : "light ") + item).constData())
                    << dark << item;
    }
    void badgeTextIsReadable()
    {
        QFETCH(bool, dark);
        QFETCH(QByteArray, item);
        KestruneTheme *theme = KestruneTheme::instance();
        // The theme is shared by the whole process. The guard puts the earlier one back on each
        // way out, which matters because a failing QVERIFY returns from the function at once.
        const KestruneThemeData before = theme->current();
        theme->setCurrent(dark ? KestruneTheme::dark() : KestruneTheme::light());
        const auto restore = qScopeGuard([&] { theme->setCurrent(before); });
        // The badge is laid over the theme's card colour. The replace slips an objectName in after
        // the opening brace, so "StatusPill { label: ..." becomes "StatusPill { objectName:
        // "badge"; label: ...". It changes each " {" it meets, so an item may hold just one.
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith("Rectangle { anchors.fill: parent; color: "
                                                "KestruneTheme.current.cardColor }\n" +
                                                item.replace(" {", " { objectName: \"badge\";")));
        QQuickItem *badge = w.find("badge");
        QQuickItem *label = w.find("label");
        const QColor fill = w.find("fill")->property("color").value<QColor>();
        const QColor text = label->property("color").value<QColor>();
        // Contrast is worked out from this one colour, which is right only if nothing shows
        // through it.
        QCOMPARE(fill.alpha(), 255);
        const qreal ratio = KestruneTokens::contrastRatio(text, fill);
        QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1:1").arg(ratio)));
        // SeverityBadge has a tone property and StatusPill has color instead; an invalid QVariant
        // means that the property does not exist.
        const QColor tone =
            badge->property(badge->property("tone").isValid() ? "tone" : "color").value<QColor>();
        // A near-grey colour has no meaningful hue, so the hue check is left out for it. Hue runs
        // from 0 to 1 here, so 0.02 is about 7 degrees.
        if (tone.hslSaturationF() > 0.1)
            QVERIFY(std::abs(text.toHsl().hslHueF() - tone.toHsl().hslHueF()) < 0.02);
        // Mapping through the item tree takes in the offsets of items between label and badge;
        // half a pixel is allowed for rounding.
        const QPointF centre =
            label->mapToItem(badge, QPointF(label->width() / 2, label->height() / 2));
        QVERIFY(std::abs(centre.y() - badge->height() / 2) <= 0.5);
    }

    void contrastRatioFollowsWcag()
    {
        // WCAG ratios run from 1 for equal colours to 21 for black against white, so these are the
        // two ends of the scale.
        QCOMPARE(KestruneTokens::contrastRatio(Qt::black, Qt::white), 21.0);
        QCOMPARE(KestruneTokens::contrastRatio(Qt::white, Qt::white), 1.0);
        // The figures the review measured for the old badges: yellow text on its own tint.
        const QColor medium = QColor::fromRgba(0xFFFDD835);
        const QColor oldFill = KestruneTokens::tintOver(medium, 0.15, Qt::white);
        // The raw tone on its own 15% tint stays under 1.5:1; readableOn then has to give a text
        // colour that reaches 4.5:1 on that same fill.
        QVERIFY(KestruneTokens::contrastRatio(medium, oldFill) < 1.5);
        QVERIFY(KestruneTokens::contrastRatio(KestruneTokens::readableOn(medium, oldFill),
                                              oldFill) >= 4.5);
    }

    // Monitor cards show the picture whatever the monitor's health: it must not read as an
    // error (red), which only the health pill may say.
    void monitorPictureIsNotAnErrorPicture()
    {
        const QImage image(
            QStringLiteral(":/qt/qml/Kestrune/Shared/assets/images/devices/device-monitor.png"));
        // A wrong resource path yields a null image rather than an error, and the loops below
        // would then count nothing.
        QVERIFY(!image.isNull());
        int reddish = 0;
        int coloured = 0;
        // One pixel in sixteen is sampled. Mostly transparent and nearly grey pixels are skipped,
        // as their hue says little about what is seen.
        for (int y = 0; y < image.height(); y += 4) {
            for (int x = 0; x < image.width(); x += 4) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() < 128 || c.hsvSaturationF() < 0.25)
                    continue;
                ++coloured;
                // Red lies at both ends of the 0 to 359 hue circle, so both ends count.
                const int hue = c.hsvHue();
                if (hue < 20 || hue > 340)
                    ++reddish;
            }
        }
        // Enough coloured samples are required first, or the share of red would mean nothing. The
        // next check keeps that share under a tenth: of 500 coloured samples, 49 red ones pass and
        // 50 fail.
        QVERIFY(coloured > 100);
        QVERIFY2(reddish * 10 < coloured,
                 qPrintable(QStringLiteral("%1 of %2 pixels red").arg(reddish).arg(coloured)));
    }

    // The chip reports taps and shows what its owner says; the owner here ignores them.
    void contextChipDoesNotToggleItself()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            property bool personal: true
            property int taps: 0
            ContextChip { objectName: "chip"; label: "Personal"; selected: personal
                          onToggled: taps++ }
        )"));
        QQuickItem *chip = w.find("chip");
        w.click(chip);
        w.click(chip);
        QCOMPARE(w.get("taps").toInt(), 2);
        QCOMPARE(chip->property("selected").toBool(), true);
        // A chip that wrote to its own selected property would have broken the binding to
        // personal, and this change would no longer reach it.
        w.set("personal", false);
        QCOMPARE(chip->property("selected").toBool(), false);
    }

    void cardWithoutTitleHasNoTitleRow()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            Column {
                width: 400
                KestruneCard { objectName: "plain"; width: 400
                    leading: Text { objectName: "lead"; text: "L" }
                    Text { text: "body" } }
                KestruneCard { objectName: "titled"; width: 400; title: "Title"
                    leading: Text { objectName: "lead2"; text: "L" }
                    Text { text: "body" } }
            }
        )"));
        // Both leading items are created; in the card without a title the item is merely hidden,
        // and the height of the title row goes with it.
        QQuickItem *lead = w.find("lead");
        QQuickItem *lead2 = w.find("lead2");
        QVERIFY(!lead->isVisible());
        QVERIFY(lead2->isVisible());
        QVERIFY(w.find("titled")->height() > w.find("plain")->height());
    }

    void cardSizing()
    {
        // Three ways of sizing: a card with free height takes that of its content, a bounded one
        // keeps the given height and scrolls inside, and one with scrollable false centres its
        // body.
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            Column {
                width: 400
                KestruneCard { objectName: "inList"; width: 400; title: "Logs"
                    Rectangle { objectName: "tallBody"; implicitHeight: 300 } }
                KestruneCard { objectName: "inCell"; width: 400; height: 150; bounded: true
                    title: "Logs"
                    Rectangle { implicitHeight: 300 } }
                Item { width: 400; height: 120
                    KestruneCard { objectName: "compact"; anchors.fill: parent; scrollable: false
                        Text { objectName: "compactBody"; text: "centred" } } }
            }
        )"));
        QQuickItem *inList = w.find("inList");
        // Hugs its content: margins 2 + 2, title row, body 300 + 32 padding.
        QVERIFY(inList->height() > 300 + 32 + 4);
        QCOMPARE(inList->height(), inList->implicitHeight());

        QQuickItem *inCell = w.find("inCell");
        QCOMPARE(inCell->height(), 150.0);
        // The inner Flickable is recognised by its class name. Its content is taller than the 150
        // pixel card, so it has to be interactive or the rest of the body could not be reached.
        QObject *flickable = nullptr;
        for (QQuickItem *item : inCell->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickFlickable"))
                flickable = item;
        }
        QVERIFY(flickable);
        QVERIFY(flickable->property("interactive").toBool());
        QVERIFY(flickable->property("contentHeight").toReal() > 300);

        // The card fills an item 120 pixels high, so the middle is at 60, with a pixel of slack
        // for rounding. Mapping from x = 0 gives the body's left edge, 16 from the card's.
        QQuickItem *compactBody = w.find("compactBody");
        const QPointF centre =
            compactBody->mapToItem(w.find("compact"), QPointF(0, compactBody->height() / 2));
        QVERIFY2(std::abs(centre.y() - 60) < 1, qPrintable(QString::number(centre.y())));
        QCOMPARE(centre.x(), 16.0);
    }

    void cardMarginsFollowTheWindowWidth()
    {
        // The card is 300 wide in both windows, so a change in its margins can come only from the
        // window's width, 400 here and 800 below.
        KESTRUNE_LOAD_WINDOW(narrow,
                             cardsWindowWith("KestruneCard { objectName: \"card\"; width: 300; "
                                             "Text { text: \"x\" } }",
                                             400));
        QCOMPARE(narrow.find("card")->property("topMargin").toReal(), 4.0);
        QCOMPARE(narrow.find("card")->property("leftMargin").toReal(), 0.0);
        KESTRUNE_LOAD_WINDOW(wide,
                             cardsWindowWith("KestruneCard { objectName: \"card\"; width: 300; "
                                             "Text { text: \"x\" } }",
                                             800));
        QCOMPARE(wide.find("card")->property("bottomMargin").toReal(), 2.0);
    }

    void cardTapsOnlyWhenTappable()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            property int taps: 0
            property bool canTap: false
            KestruneCard { objectName: "card"; width: 300; tappable: canTap; onTap: taps++
                Text { text: "body" } }
        )"));
        // The same click is made before and after tappable turns true, so the first one shows that
        // the tap handler stays quiet while it is false.
        w.click(w.find("card"));
        QCOMPARE(w.get("taps").toInt(), 0);
        w.set("canTap", true);
        w.click(w.find("card"));
        QCOMPARE(w.get("taps").toInt(), 1);
    }

    void tooltipSitsBesideItsControlInsideThePage_data()
    {
        // Each row names a button by objectName and the side where its tip must end up, which
        // differs from the side asked for when that one has no room.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("side");
        // Asked-for side without room: the opposite one; a long text at the page's end stays
        // inside the page.
        QTest::newRow("top of the page, asked above") << "top"
                                                      << "below";
        QTest::newRow("default, at the end") << "end"
                                             << "below";
        QTest::newRow("bottom of the page") << "bottom"
                                            << "above";
        QTest::newRow("left edge, asked left") << "edge"
                                               << "right";
        QTest::newRow("room on its side") << "middle"
                                          << "left";
        QTest::newRow("over, in a strip narrower than the text") << "strip"
                                                                 << "over";
    }
    void tooltipSitsBesideItsControlInsideThePage()
    {
        QFETCH(QString, button);
        QFETCH(QString, side);
        // A top bar over a page area, as the shell lays them out.
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            Item { objectName: "bar"; width: parent.width; height: 56 }
            Item {
                objectName: "area"
                readonly property bool tooltipBounds: true
                x: 57; y: 56; width: parent.width - 57; height: parent.height - 56
                KestruneIconButton { objectName: "top"; x: 100; tooltip: "Filters"; tooltipSide: "above" }
                KestruneIconButton { objectName: "end"; x: parent.width - width; tooltip: "Hide alert settings" }
                KestruneIconButton { objectName: "bottom"; x: 100; y: parent.height - height; tooltip: "Refresh" }
                KestruneIconButton { objectName: "edge"; y: 200; tooltip: "Back"; tooltipSide: "left" }
                KestruneIconButton { objectName: "middle"; x: 200; y: 200; tooltip: "Zoom in"; tooltipSide: "left" }
                Item { id: strip; objectName: "strip_area"; y: 300; width: 76; height: 200 }
                KestruneIconButton {
                    objectName: "strip"; y: 400; tooltip: "Expand navigation"
                    tooltipSide: "over"; tooltipArea: strip
                }
            }
        )"));
        // The page area starts at x 57, y 56. The top button touches the bar, so a tip above it
        // would fit the window but leave the area, and has to flip below.
        QQuickItem *anchor = w.find(button);
        QTest::mouseMove(w.window(), anchor->mapToScene(QPointF(24, 24)).toPoint());
        QQuickItem *text = nullptr;
        // The tip may not exist until the hover has lasted a while, so the item is looked up again
        // on each poll.
        QTRY_VERIFY((text = QmlWindow::findItem(w.window()->contentItem(), "toolTipText")) &&
                    text->isVisible());
        QQuickItem *tip = text->parentItem();
        // Waits for the fade to end before the geometry is measured.
        QTRY_COMPARE(tip->opacity(), 1.0);
        const QRectF tipRect = tip->mapRectToScene(tip->boundingRect());
        const QRectF area = w.find("area")->mapRectToScene(w.find("area")->boundingRect());
        const QRectF own = anchor->mapRectToScene(anchor->boundingRect());
        QVERIFY2(area.contains(tipRect), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                        .arg(tipRect.x())
                                                        .arg(tipRect.y())
                                                        .arg(tipRect.width())
                                                        .arg(tipRect.height())));
        // Over is the one placement that may cover its button, so the overlap check is skipped for
        // it.
        if (side != "over")
            QVERIFY(!tipRect.intersects(own));
        // The tip may touch the button or stand up to 4 pixels off. With a button's bottom at 104,
        // a tip below must have its top between 104 and 108.
        const QRectF gapBox = own.adjusted(-4, -4, 4, 4);
        if (side == "below")
            QVERIFY(tipRect.top() >= own.bottom() && tipRect.top() <= gapBox.bottom());
        else if (side == "above")
            QVERIFY(tipRect.bottom() <= own.top() && tipRect.bottom() >= gapBox.top());
        else if (side == "over") {
            // Wrapped to the strip, inside it, centred on the control.
            const QRectF strip =
                w.find("strip_area")->mapRectToScene(w.find("strip_area")->boundingRect());
            QVERIFY(strip.contains(tipRect));
            QVERIFY(tipRect.height() > 24);
            QVERIFY(qAbs(tipRect.center().y() - own.center().y()) <= 1);
        } else if (side == "right")
            QVERIFY(tipRect.left() >= own.right() && tipRect.left() <= gapBox.right());
        else
            QVERIFY(tipRect.right() <= own.left() && tipRect.right() >= gapBox.left());
    }

    // A button whose press opens a menu: the menu lies where the tip would, so the tip goes
    // with the press and comes back only on a new hover.
    void tooltipGoesWhenItsButtonIsPressed()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            KestruneIconButton { objectName: "more"; x: 100; y: 100; tooltip: "Layout"
                onClicked: menu.popup(this, 0, height)
                KestruneMenu { id: menu; objectName: "menu"
                    KestruneMenuItem { text: "Layered" } } }
        )"));
        QQuickItem *button = w.find("more");
        const QPoint centre = button->mapToScene(QPointF(24, 24)).toPoint();
        // Looked up afresh on each call, since the tip item may be absent before the first hover.
        const auto tipShown = [&] {
            QQuickItem *text = QmlWindow::findItem(w.window()->contentItem(), "toolTipText");
            return text && text->isVisible();
        };
        QTest::mouseMove(w.window(), centre);
        QTRY_VERIFY(tipShown());
        w.click(button);
        QTRY_VERIFY(w.root()->findChild<QObject *>("menu")->property("opened").toBool());
        QTRY_VERIFY(!tipShown());
        // Shown only while wanted: not again after its delay while the menu is open.
        QObject *tip = nullptr;
        // The tip object is picked out by its wanted property. Being hidden is not enough: with
        // wanted still true it could show again after its delay.
        for (QObject *child : button->findChildren<QObject *>()) {
            if (child->metaObject()->indexOfProperty("wanted") >= 0)
                tip = child;
        }
        QVERIFY(tip);
        QVERIFY(!tip->property("wanted").toBool());
        QObject *menu = w.root()->findChild<QObject *>("menu");
        QMetaObject::invokeMethod(menu, "close");
        // A popup's visible stays true through its closing transition, so this waits until the
        // menu is really gone. The pointer then leaves the button and returns, as a pointer at
        // rest makes no new hover.
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTest::mouseMove(w.window(), QPoint(600, 500));
        QTest::mouseMove(w.window(), centre);
        QTRY_VERIFY(tipShown());
    }

    // A control taken out of its window (a page swapped under the pointer) may still say it
    // is hovered: no tip is made, as it would have no window to open in.
    void noTipForAControlOutOfItsWindow()
    {
        KESTRUNE_LOAD_WINDOW(w, cardsWindowWith(R"(
            Item { objectName: "control"; x: 100; y: 100; width: 40; height: 40
                property bool hovered: false
                KestruneHoverToolTip { objectName: "tip"; text: "Layout" } }
        )"));
        // Turns a matching warning into a test failure, so it has to be set before the control is
        // taken out of the window.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("cannot find any window")));
        QQuickItem *control = w.find("control");
        QObject *tip = w.root()->findChild<QObject *>("tip");
        QVERIFY(control && tip);
        // The visual parent is kept for the way back. Clearing it leaves the QObject parent alone,
        // so the control is still owned and the pointers stay valid.
        QQuickItem *page = control->parentItem();
        control->setParentItem(nullptr);
        control->setProperty("hovered", true);
        QVERIFY(!tip->property("active").toBool());
        // Back in the window while hovered, it is made.
        control->setParentItem(page);
        QTRY_VERIFY(tip->property("active").toBool());
    }

    void addFabKeepsRoomInCompactWindows()
    {
        KESTRUNE_LOAD_WINDOW(narrow, cardsWindowWith(R"(
            property int presses: 0
            KestruneAddFab { objectName: "fab"; tooltip: "Add"; onPressed: presses++ }
        )",
                                                     400));
        // The implicit size is what a layout would reserve: 64 in this 400 pixel window against 56
        // in the 800 pixel one below.
        QCOMPARE(narrow.find("fab")->implicitWidth(), 64.0);
        QCOMPARE(narrow.find("fab")->implicitHeight(), 64.0);
        // From the keyboard: a tab stop that shows its ring, pressed by Return, Enter and Space.
        QTest::keyClick(narrow.window(), Qt::Key_Tab);
        QQuickItem *button = narrow.find("fabButton");
        QCOMPARE(narrow.window()->activeFocusItem(), button);
        QVERIFY(test::QmlWindow::findItem(button, "focusRing")->isVisible());
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(narrow.window(), key);
        // Three keys make one press each and the mouse click below makes the fourth, so no input
        // is counted twice.
        QCOMPARE(narrow.get("presses").toInt(), 3);
        narrow.click(button);
        QCOMPARE(narrow.get("presses").toInt(), 4);
        KESTRUNE_LOAD_WINDOW(wide, cardsWindowWith("KestruneAddFab { objectName: \"fab\" }", 800));
        QCOMPARE(wide.find("fab")->implicitWidth(), 56.0);
    }
};

KESTRUNE_TEST(TestCardsAndLabels)
#include "tst_cards_and_labels.moc"
