import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.Shared

// The custom end of a suppression: a day (today to five years ahead), then a time preset to an
// hour from now. open() starts it; finished(until) gives the end as a UTC date-time, or null
// when cancelled, when the owner is no longer shown, or for a time not in the future.
Item {
    id: root

    // Tests fix the clock here; otherwise the picker reads the current time when opened.
    property var nowOverride: null
    signal finished(var until)

    property date _now
    property int _year
    property int _month // 0-based, as the month grid counts
    property int _day
    property date _first
    property date _last
    property int _shownYear
    property int _shownMonth

    readonly property real _fiveYearsMs: 157680000 * 1000

    function open() {
        _now = nowOverride ? nowOverride : new Date()
        _first = new Date(_now.getFullYear(), _now.getMonth(), _now.getDate())
        const last = new Date(_now.getTime() + _fiveYearsMs)
        _last = new Date(last.getFullYear(), last.getMonth(), last.getDate())
        _year = _first.getFullYear()
        _month = _first.getMonth()
        _day = _first.getDate()
        _shownYear = _year
        _shownMonth = _month
        dateDialog.open()
    }

    function _selectable(year, month, day) {
        const d = new Date(year, month, day)
        return d >= _first && d <= _last
    }
    function _shiftMonth(delta) {
        let m = _shownMonth + delta
        let y = _shownYear
        if (m < 0) { m = 11; y -= 1 }
        if (m > 11) { m = 0; y += 1 }
        _shownMonth = m
        _shownYear = y
    }
    function _monthIndex(year, month) { return year * 12 + month }

    function _dateChosen() {
        if (!root.visible) {
            root.finished(null)
            return
        }
        const preset = new Date(_now.getTime() + 3600 * 1000)
        hourTumbler.currentIndex = preset.getHours()
        minuteTumbler.currentIndex = preset.getMinutes()
        timeDialog.open()
    }
    function _timeChosen() {
        const until = KestruneAlertControls.suppressUntil(_now, _year, _month + 1, _day,
                                                          hourTumbler.currentIndex,
                                                          minuteTumbler.currentIndex)
        if (until === null || until === undefined) {
            if (root.visible)
                KestruneMessenger.showSnackBar("Choose a time in the future", 4000)
            root.finished(null)
            return
        }
        root.finished(until)
    }

    KestruneDialog {
        id: dateDialog
        objectName: "suppressDateDialog"
        title: "Suppress until"
        actions: [
            KestruneButton { text: "Cancel"; variant: "text"; onClicked: dateDialog.reject() },
            KestruneButton { text: "OK"; variant: "text"; onClicked: dateDialog.accept() }
        ]
        onAccepted: root._dateChosen()
        onRejected: root.finished(null)

        ColumnLayout {
            spacing: 8

            RowLayout {
                Layout.fillWidth: true

                Text {
                    objectName: "shownMonth"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: Qt.locale().standaloneMonthName(root._shownMonth) + " " + root._shownYear
                    font: KestruneTheme.textTheme.titleSmall
                    color: KestruneTheme.colorScheme.onSurface
                }
                KestruneIconButton {
                    objectName: "previousMonth"
                    iconName: "chevron_left"
                    tooltip: "Previous month"
                    enabled: root._monthIndex(root._shownYear, root._shownMonth)
                             > root._monthIndex(root._first.getFullYear(), root._first.getMonth())
                    onClicked: root._shiftMonth(-1)
                }
                KestruneIconButton {
                    objectName: "nextMonth"
                    iconName: "chevron_right"
                    tooltip: "Next month"
                    enabled: root._monthIndex(root._shownYear, root._shownMonth)
                             < root._monthIndex(root._last.getFullYear(), root._last.getMonth())
                    onClicked: root._shiftMonth(1)
                }
            }

            DayOfWeekRow {
                Layout.fillWidth: true
                locale: grid.locale
                delegate: Text {
                    textFormat: Text.PlainText
                    required property string shortName
                    text: shortName
                    horizontalAlignment: Text.AlignHCenter
                    font: KestruneTheme.textTheme.bodySmall
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
            }

            MonthGrid {
                id: grid
                objectName: "monthGrid"
                Layout.fillWidth: true
                implicitWidth: 7 * 40
                month: root._shownMonth
                year: root._shownYear

                delegate: AbstractButton {
                    id: cell
                    required property var model
                    readonly property bool inMonth: model.month === grid.month
                    readonly property bool selectable: inMonth
                        && root._selectable(model.year, model.month, model.day)
                    readonly property bool chosen: model.year === root._year
                        && model.month === root._month && model.day === root._day
                    objectName: inMonth ? "day" + model.day : ""
                    implicitWidth: 40
                    implicitHeight: 40
                    enabled: selectable
                    opacity: inMonth ? 1 : 0
                    onClicked: {
                        root._year = model.year
                        root._month = model.month
                        root._day = model.day
                    }

                    background: Rectangle {
                        anchors.centerIn: parent
                        width: 36
                        height: 36
                        radius: 18
                        color: cell.chosen ? KestruneTheme.colorScheme.primary : "transparent"
                        border.width: cell.model.today && !cell.chosen ? 1 : 0
                        border.color: KestruneTheme.colorScheme.primary
                    }
                    contentItem: Text {
                        textFormat: Text.PlainText
                        text: cell.model.day
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font: KestruneTheme.textTheme.bodyMedium
                        color: cell.chosen ? KestruneTheme.colorScheme.onPrimary
                                           : KestruneTheme.colorScheme.onSurface
                        opacity: cell.selectable ? 1 : 0.38
                    }
                }
            }
        }
    }

    KestruneDialog {
        id: timeDialog
        objectName: "suppressTimeDialog"
        title: "Suppress until"
        actions: [
            KestruneButton { text: "Cancel"; variant: "text"; onClicked: timeDialog.reject() },
            KestruneButton { text: "OK"; variant: "text"; onClicked: timeDialog.accept() }
        ]
        onAccepted: root._timeChosen()
        onRejected: root.finished(null)

        RowLayout {
            spacing: 8

            Tumbler {
                id: hourTumbler
                objectName: "hourTumbler"
                model: 24
                visibleItemCount: 5
                delegate: Text {
                    textFormat: Text.PlainText
                    required property int index
                    text: String(index).padStart(2, "0")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: KestruneTheme.textTheme.titleMedium
                    color: KestruneTheme.colorScheme.onSurface
                    opacity: 1.0 - Math.abs(Tumbler.displacement) / (hourTumbler.visibleItemCount / 2)
                }
            }
            Text {
                textFormat: Text.PlainText
                text: ":"
                font: KestruneTheme.textTheme.titleMedium
                color: KestruneTheme.colorScheme.onSurface
            }
            Tumbler {
                id: minuteTumbler
                objectName: "minuteTumbler"
                model: 60
                visibleItemCount: 5
                delegate: Text {
                    textFormat: Text.PlainText
                    required property int index
                    text: String(index).padStart(2, "0")
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font: KestruneTheme.textTheme.titleMedium
                    color: KestruneTheme.colorScheme.onSurface
                    opacity: 1.0 - Math.abs(Tumbler.displacement) / (minuteTumbler.visibleItemCount / 2)
                }
            }
        }
    }
}
