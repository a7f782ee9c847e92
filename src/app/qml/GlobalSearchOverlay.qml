import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.Shared
import Kestrune.App

// The full-window search over the user's local index: results follow the query as it is
// typed; choosing one closes the overlay and then goes to its route. Down from the field
// moves into the hits, Up and Down move over them (Up from the first goes back to the
// field), Enter or Space opens the hit, and typing goes on in the field.
Popup {
    id: overlay

    required property GlobalSearchModel search
    required property AppRouter router

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: {
        search.reset()
        field.text = ""
        rowMaker.made = 0
        rowMaker.waited = 0
    }
    // The field takes the focus as the overlay opens; the search button gets it back.
    readonly property KestrunePopupFocus focusGuide: KestrunePopupFocus {
        popup: overlay
        initialItem: field
    }
    function openHit(route) {
        overlay.close()
        overlay.router.go(route)
    }
    function enterHits() {
        if (!resultList.visible || resultList.count === 0)
            return false
        resultList.currentIndex = 0
        resultList.positionViewAtBeginning()
        resultList.forceActiveFocus(Qt.TabFocusReason)
        return true
    }

    // Closed before the blank rows went: none stays behind.
    onAboutToHide: search.prepareRows(0)

    // While the hint shows, the list makes the delegates of a screen of blank rows, a few rows
    // a frame, then keeps them in its pool: the first query's rows take them over instead of
    // making a screen of delegates in the frame that shows them. Delegates still pooled from
    // the last opening are taken back at no cost. A key typed first ends it.
    Timer {
        id: rowMaker
        property int made: 0
        // The rows the list fills on its first results: its height and its cache buffer.
        readonly property int wanted: Math.ceil((resultList.height + resultList.cacheBuffer) / 72) + 1
        // The list makes the rows past its edge asynchronously: on a busy machine the blank
        // rows wait (a bounded while) until it holds a delegate for each row it can show.
        property int waited: 0
        interval: 16
        repeat: true
        running: overlay.visible && made >= 0
        onTriggered: {
            if (made < wanted) {
                made = Math.min(made + 3, wanted)
                overlay.search.prepareRows(made)
            } else if (resultList.contentItem.children.length < wanted - 1 && waited < 60) {
                ++waited
            } else {
                overlay.search.prepareRows(0)
                made = -1
            }
        }
    }

    background: Rectangle {
        color: KestruneTheme.colorScheme.surface

        // Rows like the results', made while the overlay opens and drawn under its opaque
        // surface: the first query's frame then finds their types loaded, their glyphs and
        // icons in the caches and their shaders in use, and makes only its own rows. Disabled
        // and ignored: no pointer, focus or screen reader reaches them.
        Loader {
            z: -1
            width: parent.width
            enabled: false
            asynchronous: true
            active: overlay.visible
            sourceComponent: Column {
                Repeater {
                    model: ["resource", "alert", "event", "provider"]
                    delegate: KestruneListItem {
                        required property string modelData
                        width: parent.width
                        Accessible.ignored: true
                        text: "Aa0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ_.-"
                        supportingText: modelData
                        leading: KestruneIcon {
                            name: overlay.search.iconFor(modelData)
                        }
                    }
                }
            }
        }
    }

    contentItem: Item {
        Row {
            id: header
            width: parent.width
            height: 64
            leftPadding: 4
            rightPadding: 4

            KestruneIconButton {
                objectName: "searchBack"
                anchors.verticalCenter: parent.verticalCenter
                iconName: "arrow_back"
                tooltip: "Back"
                onClicked: overlay.close()
            }
            KestruneTextField {
                id: field
                objectName: "searchOverlayField"
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - 8 - 48 - (clear.visible ? 48 : 0)
                variant: "plain"
                boxHeight: 48
                placeholderText: "Search"
                Keys.onDownPressed: (event) => { event.accepted = overlay.enterHits() }
                onTextEdited: {
                    rowMaker.made = -1
                    // A new query's rows take the old ones' places: show them from the first.
                    if (resultList.visible && !resultList.atYBeginning)
                        resultList.positionViewAtBeginning()
                    overlay.search.query = text
                }
            }
            KestruneIconButton {
                id: clear
                objectName: "searchClear"
                anchors.verticalCenter: parent.verticalCenter
                visible: overlay.search.query.length > 0
                iconName: "close"
                tooltip: "Clear"
                onClicked: {
                    field.text = ""
                    overlay.search.query = ""
                    field.forceActiveFocus()
                }
            }
        }
        KestruneDivider {
            id: rule
            anchors.top: header.bottom
            width: parent.width
        }
        Item {
            anchors.top: rule.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            Text {
                objectName: "searchHint"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: overlay.search.status === "hint"
                text: "Search resources, alerts, events..."
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            KestruneCircularProgress {
                objectName: "searchBusy"
                anchors.centerIn: parent
                visible: overlay.search.status === "loading"
            }
            Text {
                objectName: "searchNoResults"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                visible: overlay.search.status === "empty"
                text: "No results"
                font: KestruneTheme.textTheme.bodyLarge
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            ListView {
                id: resultList
                objectName: "searchResults"
                anchors.fill: parent
                visible: overlay.search.status === "results"
                clip: true
                // A delegate whose row went away serves the next row that comes.
                reuseItems: true
                model: overlay.search.results
                keyNavigationWraps: false
                Keys.onUpPressed: (event) => {
                    if (currentIndex <= 0)
                        field.forceActiveFocus(Qt.TabFocusReason)
                    else
                        decrementCurrentIndex()
                }
                Keys.onDownPressed: incrementCurrentIndex()
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                            || event.key === Qt.Key_Space) {
                        if (currentItem)
                            overlay.openHit(currentItem.hitRoute)
                        event.accepted = true
                    } else if (event.text.length > 0 && event.text.charCodeAt(0) >= 32
                               && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
                        // Typing goes on in the field.
                        field.forceActiveFocus(Qt.TabFocusReason)
                        field.insert(field.cursorPosition, event.text)
                        field.textEdited()
                        event.accepted = true
                    }
                }
                delegate: KestruneListItem {
                    id: row
                    required property string hitTitle
                    required property string hitType
                    required property string hitRoute
                    required property string hitIcon
                    required property int index
                    objectName: "searchResult_" + index
                    width: ListView.view.width
                    keyboardCurrent: ListView.isCurrentItem && ListView.view.activeFocus
                    text: hitTitle
                    supportingText: hitType
                    leading: KestruneIcon {
                        objectName: "resultIcon"
                        name: row.hitIcon
                    }
                    // The list only culls a delegate it keeps for later: hidden, no lookup or
                    // screen reader finds a row that is not there.
                    ListView.onPooled: visible = false
                    ListView.onReused: visible = true
                    onClicked: overlay.openHit(row.hitRoute)
                }
            }
        }
    }
}
