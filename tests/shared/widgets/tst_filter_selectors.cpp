/*
 * Drives the filter selectors two ways: two tests use the group entry classes directly in C++, the
 * others load small QML windows and tap them. In the window tests, the QML body is wrapped into a
 * full window, a tap on the toggle opens the selector, and chips are looked up by label before
 * they are checked or tapped. What a tap reported is read back from properties on the window root,
 * which the QML handlers write. Chips have to be waited for after opening, since the lookup
 * returns null until a visible one exists. Selections belong to the owner, so a handler that
 * merely records a value leaves the selector showing the old choice.
 */
#include "qml_fixture.h"
#include "shared/themes/kestrune_theme.h"
#include "shared/widgets/kestrune_filter_group_entry.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace kestrune;

namespace {

// Ends inside an open Window block; filterWindowWith() adds the closing brace. Properties written
// at the start of a body therefore land on the window root, where w.get() and w.set() reach them.
const QByteArray kFilterHeader = R"(
import QtQuick
import QtQuick.Controls
import Kestrune.Shared
Window {
    width: 800; height: 600
)";

// Returns the whole source as a plain byte array, so a caller can still edit it before loading, as
// selectorAndSearchOpenedTogether() does to add an import.
QByteArray filterWindowWith(const QByteArray &body)
{
    return kFilterHeader + body + "\n}";
}

// A visible chip of a selector, found in the visual tree (chips are delegates).
QQuickItem *chipLabelled(QQuickItem *root, const QString &label)
{
    // An item without a label property yields an invalid variant, which reads as an empty string
    // and so does not match a real label. isVisible() takes hidden ancestors into account, so a
    // chip inside a hidden part is passed over.
    if (root->inherits("QQuickAbstractButton") && root->property("label").toString() == label &&
        root->isVisible())
        return root;
    // Depth first, in child order: where two groups each have an "All" chip, the one met first is
    // returned.
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *chip = chipLabelled(child, label))
            return chip;
    }
    // Null is an ordinary answer while the chips are not made or not shown yet, so callers wait
    // with QTRY_VERIFY before they use the result.
    return nullptr;
}

} // namespace

class TestFilterSelectors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void groupEntrySelection()
    {
        KestruneFilterGroupEntry entry;
        // The two accepted forms of an option side by side: a map with value and label, and a
        // typed KestruneFilterOption. The values differ in type too, int 1 and double 2.0.
        entry.setOptions({QVariantMap{{"value", 1}, {"label", "One"}},
                          QVariant::fromValue(KestruneFilterOption{2.0, QStringLiteral("Two")})});
        // An int 2 against the stored double 2.0 has to match, giving index 1.
        entry.setSelected(2);
        // Numbers compare by value whatever their type.
        QCOMPARE(entry.selectedIndex(), 1);
        QCOMPARE(entry.selectedOption().label, QStringLiteral("Two"));
        // A text is not a number, however it reads.
        entry.setSelected(QStringLiteral("2"));
        QCOMPARE(entry.selectedIndex(), -1);
        // With index -1, selectedOption() falls back to the first option, so there is a label to
        // show even though nothing is selected.
        QCOMPARE(entry.selectedOption().label, QStringLiteral("One"));
        // An unset selection takes the same fallback as an unknown one.
        entry.setSelected(QVariant());
        QCOMPARE(entry.selectedOption().label, QStringLiteral("One"));
    }

    void multiSelectTogglesIntoANewSet()
    {
        KestruneMultiSelectFilterGroupEntry kinds;
        kinds.setLabel(QStringLiteral("Kind"));
        kinds.setOptions({QVariantMap{{"value", "camera"}, {"label", "Cameras"}},
                          QVariantMap{{"value", "light"}, {"label", "Lights"}},
                          QVariantMap{{"value", "switch"}, {"label", "Switches"}}});
        // Deliberately not in option order, and "gone" has no option. The stored list keeps both
        // the order and the stray value.
        kinds.setSelected({"switch", "camera", "gone"});
        QSignalSpy changed(&kinds, &KestruneMultiSelectFilterGroupEntry::changed);
        // "camera" is in the set, so it is taken out and the other values keep their places:
        // switch, gone.
        kinds.toggle(QStringLiteral("camera"));
        // Starts again from the stored selection, not from the result of the toggle before it.
        // That is why "camera" is back in the second list, with "light" added at the end.
        kinds.toggle(QStringLiteral("light"));
        QCOMPARE(changed.at(0).at(0).toList(), (QVariantList{"switch", "gone"}));
        QCOMPARE(changed.at(1).at(0).toList(), (QVariantList{"switch", "camera", "gone", "light"}));
        // The group's own selection is the owner's to change.
        QCOMPARE(kinds.selected(), (QVariantList{"switch", "camera", "gone"}));
        // Option order; values without an option are left out.
        QCOMPARE(kinds.selectedLabels(), (QStringList{"Cameras", "Switches"}));

        // A second group with no selection, to see how the summary treats groups that do not
        // filter.
        KestruneMultiSelectFilterGroupEntry health;
        health.setOptions({QVariantMap{{"value", "ok"}, {"label", "Healthy"}}});
        // When no group has a selected label, the summary is "All", not an empty text.
        QCOMPARE(KestruneMultiSelectFilterGroupEntry::summary({&health}), QStringLiteral("All"));
        // The empty health group adds neither a text nor a separator. Labels within one group are
        // joined with the same dot as labels of different groups.
        QCOMPARE(KestruneMultiSelectFilterGroupEntry::summary({&kinds, &health}),
                 QStringLiteral("Cameras \u00B7 Switches"));
        health.setSelected({"ok"});
        kinds.setSelected({"light"});
        // Groups appear in the order they are passed in, here kinds and then health.
        QCOMPARE(KestruneMultiSelectFilterGroupEntry::summary({&kinds, &health}),
                 QStringLiteral("Lights \u00B7 Healthy"));
    }

    void singleSelectorWithUnknownSelection()
    {
        KESTRUNE_LOAD_WINDOW(w, filterWindowWith(R"(
            KestruneFilterSelector { objectName: "selector"
                options: [{value: "all", label: "All"}, {value: "enabled", label: "Enabled"}]
                selected: "nothing" }
        )"));
        QQuickItem *selector = w.find("selector");
        // The closed selector names the first option for a selection it does not know, the same
        // fallback as selectedOption() in the entry test.
        QCOMPARE(w.find("collapsedLabel")->property("text").toString(), QStringLiteral("All"));
        w.click(w.find("filterToggle"));
        QVERIFY(selector->property("expanded").toBool());
        QTRY_VERIFY(chipLabelled(selector, "All"));
        // The fallback is for the collapsed text alone: once open, neither chip may claim to be
        // selected.
        QVERIFY(!chipLabelled(selector, "All")->property("selected").toBool());
        QVERIFY(!chipLabelled(selector, "Enabled")->property("selected").toBool());
    }

    // The callback runs once, while the selector is still open, and then it closes.
    void singleSelectorCallsBackThenCloses()
    {
        // The handler stores the value together with the expanded state at that moment, so the
        // order of callback and closing can be read afterwards. It leaves current alone, so the
        // selection stays "enabled" throughout.
        KESTRUNE_LOAD_WINDOW(w, filterWindowWith(R"(
            property var calls: []
            property var current: "enabled"
            KestruneFilterSelector { id: selector; objectName: "selector"
                options: [{value: "all", label: "All"}, {value: "enabled", label: "Enabled"},
                          {value: 3, label: "Three"}]
                selected: current
                onOptionSelected: (value) => calls.push([value, selector.expanded]) }
        )"));
        QQuickItem *selector = w.find("selector");
        QCOMPARE(w.find("collapsedLabel")->property("text").toString(), QStringLiteral("Enabled"));
        w.click(w.find("filterToggle"));
        w.settle();
        QTRY_VERIFY(chipLabelled(selector, "Enabled"));
        QVERIFY(chipLabelled(selector, "Enabled")->property("selected").toBool());
        // The selection shows in the fill and the label alone: the label is the chip's only
        // content.
        const KestruneColorScheme &scheme = KestruneTheme::instance()->colorScheme();
        // One selected and one unselected chip, so both branches of the colour comparison below
        // are run.
        for (const char *label : {"Enabled", "All"}) {
            QQuickItem *chip = chipLabelled(selector, label);
            const bool selected = chip->property("selected").toBool();
            auto *background = chip->property("background").value<QQuickItem *>();
            // Retried, so a fill that is still changing colour gets time to settle.
            QTRY_COMPARE(background->property("color").value<QColor>(),
                         selected ? scheme.secondaryContainer : scheme.surfaceContainerHighest);
            QVERIFY(chip->property("contentItem").value<QQuickItem *>()->inherits("QQuickText"));
        }
        // The tapped chip is already the selected one; the tap must still call back and close the
        // selector.
        w.click(chipLabelled(selector, "Enabled"));
        QVERIFY(!selector->property("expanded").toBool());
        const QVariantList calls = w.get("calls").toList();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.at(0).toList(), (QVariantList{"enabled", true}));
    }

    void tapOutsideClosesASelector()
    {
        KESTRUNE_LOAD_WINDOW(w, filterWindowWith(R"(
            KestruneFilterSelector { objectName: "selector"
                options: [{value: 1, label: "One"}]; selected: 1 }
        )"));
        QQuickItem *selector = w.find("selector");
        w.click(w.find("filterToggle"));
        QVERIFY(selector->property("expanded").toBool());
        // Far from the selector, which sits at the window's top left corner with a single chip.
        w.clickAt(QPoint(700, 500));
        QVERIFY(!selector->property("expanded").toBool());
        // A second outside tap on a closed selector changes nothing.
        w.clickAt(QPoint(700, 500));
        QVERIFY(!selector->property("expanded").toBool());
    }

    void groupedSelectorSummaryAndTaps()
    {
        // The two groups differ on purpose. Scope writes the tapped value back into the property
        // its selection is bound to, so its chip and label follow; Health just records the tap and
        // stays on "unhealthy".
        KESTRUNE_LOAD_WINDOW(w, filterWindowWith(R"(
            property var healthCalls: []
            property string scope: "personal"
            KestruneGroupedFilterSelector { objectName: "selector"; width: 600
                groups: [
                    KestruneFilterGroupEntry { label: "Scope"; selected: scope
                        options: [{value: "all", label: "All"}, {value: "personal", label: "Personal"}]
                        onOptionSelected: (value) => scope = value },
                    KestruneFilterGroupEntry { label: "Health"; selected: "unhealthy"
                        options: [{value: "any", label: "Any"}, {value: "unhealthy", label: "Unhealthy"}]
                        onOptionSelected: (value) => healthCalls.push(value) }
                ] }
        )"));
        QQuickItem *selector = w.find("selector");
        QCOMPARE(w.find("collapsedLabel")->property("text").toString(),
                 QStringLiteral("Personal \u00B7 Unhealthy"));
        w.click(w.find("filterToggle"));
        w.settle();
        QTRY_VERIFY(chipLabelled(selector, "Any"));
        // Tapping the chosen chip reports its value again, as with the single selector.
        w.click(chipLabelled(selector, "Unhealthy"));
        // The label is unique here because the Health group calls its first option "Any".
        w.click(chipLabelled(selector, "All"));
        // Unlike the single selector, a grouped one stays open after a tap, so several groups can
        // be set in one go.
        QVERIFY(selector->property("expanded").toBool());
        QCOMPARE(w.get("healthCalls").toList(), (QVariantList{"unhealthy"}));
        QCOMPARE(w.get("scope").toString(), QStringLiteral("all"));
        QTRY_VERIFY(chipLabelled(selector, "All")->property("selected").toBool());
        w.click(w.find("filterToggle"));
        // A selected option labelled "All" is named like the others; it is not dropped from the
        // joined text.
        QCOMPARE(w.find("collapsedLabel")->property("text").toString(),
                 QStringLiteral("All \u00B7 Unhealthy"));
    }

    // The resources page's row: the selectors beside a search field, both made when first
    // opened. Opening one while the other is open closes the other in the same press.
    void selectorAndSearchOpenedTogether_data()
    {
        QTest::addColumn<QByteArray>("selector");
        QTest::addColumn<bool>("filtersFirst");
        // Both snippets stop before the selector's closing brace, because the test appends
        // objectName and the Layout properties and closes the object itself.
        const QByteArray grouped = R"(KestruneGroupedFilterSelector {
            groups: [ KestruneFilterGroupEntry { label: "Scope"; selected: "all"
                options: [{value: "all", label: "All"}, {value: "work", label: "Work"}] },
                      KestruneFilterGroupEntry { label: "Health"; selected: "all"
                options: [{value: "all", label: "All"}, {value: "ok", label: "Healthy"}] } ])";
        // The first option is labelled "All" so that the same chip lookup works for both kinds of
        // selector.
        const QByteArray multi = R"(KestruneMultiSelectGroupedFilterSelector { clearable: true
            groups: [ KestruneMultiSelectFilterGroupEntry { label: "Kind"; selected: []
                options: [{value: "a", label: "All"}, {value: "b", label: "Hosts"}] } ])";
        QTest::newRow("grouped, filters first") << grouped << true;
        QTest::newRow("grouped, search first") << grouped << false;
        QTest::newRow("multi-select, filters first") << multi << true;
        QTest::newRow("multi-select, search first") << multi << false;
    }
    void selectorAndSearchOpenedTogether()
    {
        QFETCH(QByteArray, selector);
        QFETCH(bool, filtersFirst);
        // The shared header does not import QtQuick.Layouts, which RowLayout and the Layout
        // properties need, so the import is put in after the Controls line.
        KESTRUNE_LOAD_WINDOW(w, filterWindowWith(R"(
            RowLayout { width: 700; spacing: 8
                )" + selector + R"(
                    objectName: "selector"; Layout.fillWidth: true; Layout.alignment: Qt.AlignTop }
                KestruneExpandableSearchField { objectName: "search"; Layout.alignment: Qt.AlignTop }
            }
        )").replace("import QtQuick.Controls", "import QtQuick.Controls\nimport QtQuick.Layouts"));
        QQuickItem *selectorItem = w.find("selector");
        QQuickItem *search = w.find("search");
        // The first round covers making the parts on demand; the later rounds cover opening and
        // closing what already exists.
        for (int round = 0; round < 3; ++round) {
            if (filtersFirst) {
                w.click(w.find("filterToggle"));
                QTRY_VERIFY(chipLabelled(selectorItem, "All"));
                w.settle();
                w.click(w.find("searchButton"));
            } else {
                w.click(w.find("searchButton"));
                w.settle();
                w.click(w.find("filterToggle"));
            }
            w.settle();
            // Whichever was opened last stays open: with filtersFirst true, the search ends open
            // and the selector closed.
            QCOMPARE(selectorItem->property("expanded").toBool(), !filtersFirst);
            QCOMPARE(search->property("expanded").toBool(), filtersFirst);
            // Both closed again by a tap away; the chips still answer the next opening.
            w.clickAt(QPoint(400, 560));
            w.settle();
            QVERIFY(!selectorItem->property("expanded").toBool());
            QVERIFY(!search->property("expanded").toBool());
        }
        // One more opening after the rounds, to see that the chips still appear however often the
        // two have displaced each other.
        w.click(w.find("filterToggle"));
        w.settle();
        QVERIFY(chipLabelled(selectorItem, "All"));
    }

    void multiSelectSelectorTapsAndClear()
    {
        // The change handler writes to passed and not to kinds, which keeps the list handed out
        // apart from the selection the group shows.
        KESTRUNE_LOAD_WINDOW(w, filterWindowWith(R"(
            property var kinds: ["camera"]
            property var passed: null
            property bool filtering: false
            property int clears: 0
            KestruneMultiSelectGroupedFilterSelector { objectName: "selector"; width: 600
                clearable: filtering
                onClear: clears++
                groups: [
                    KestruneMultiSelectFilterGroupEntry { label: "Kind"; selected: kinds
                        options: [{value: "camera", label: "Cameras"}, {value: "light", label: "Lights"}]
                        onChanged: (values) => passed = values }
                ] }
        )"));
        QQuickItem *selector = w.find("selector");
        QCOMPARE(w.find("collapsedLabel")->property("text").toString(), QStringLiteral("Cameras"));
        w.click(w.find("filterToggle"));
        w.settle();
        QTRY_VERIFY(chipLabelled(selector, "Cameras"));
        // The button exists from the start and is merely hidden while clearable is false.
        QVERIFY(!w.find("clearButton")->isVisible());
        w.click(chipLabelled(selector, "Cameras"));
        QCOMPARE(w.get("passed").toList(), QVariantList());
        // The tap must not write to the owner's list; "camera" stays until the owner changes it.
        QCOMPARE(w.get("kinds").toList(), QVariantList{"camera"});
        QVERIFY(selector->property("expanded").toBool());

        // Reaches the selector through the clearable binding while it is open, so the button has
        // to turn up without a reopening.
        w.set("filtering", true);
        QTRY_VERIFY(w.find("clearButton")->isVisible());
        w.settle();
        w.click(w.find("clearButton"));
        QCOMPARE(w.get("clears").toInt(), 1);

        // The owner empties the selection; through the selected binding the collapsed text must
        // become "All", as summary() gives for empty groups.
        w.set("kinds", QVariantList());
        w.click(w.find("filterToggle"));
        QCOMPARE(w.find("collapsedLabel")->property("text").toString(), QStringLiteral("All"));
    }
};

KESTRUNE_TEST(TestFilterSelectors)
#include "tst_filter_selectors.moc"
