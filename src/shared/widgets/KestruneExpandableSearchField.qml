import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.Shared

// A search button that opens into a text field. The owner applies the query: submitting emits
// submitted(draft trimmed), clearing emits cleared() then submitted(""); typing alone emits
// nothing. A tap outside closes the field and brings back `value` as the draft. The field is
// made when the search first opens (a page shows the closed button far more often), then kept.
KestruneTapRegion {
    id: root

    // The query the owner currently applies ("" for none).
    property string value
    property string hintText
    property string tooltip: "Search"
    readonly property bool expanded: d.expanded
    readonly property string draft: field ? field.text : value
    // Null until the search first opens.
    readonly property Item field: fieldLoader.item

    signal submitted(string text)
    signal cleared

    active: d.expanded
    onTappedOutside: collapse(true)

    implicitWidth: buttons.width + area.width
    implicitHeight: 48

    // The draft is set imperatively: a binding on the field's text would break at the first
    // key press.
    onValueChanged: {
        if (d.expanded)
            d.valueChangedWhileOpen = true
        else if (field)
            field.text = value
    }

    function expand() {
        fieldLoader.active = true
        field.text = value
        d.expanded = true
        // Focus moves once the field is on screen.
        Qt.callLater(() => {
            if (d.expanded && root.visible && root.Window.window !== null)
                field.forceActiveFocus()
        })
    }

    function submit() {
        root.submitted(field.text.trim())
        collapse(false)
    }

    function clear() {
        if (field)
            field.text = ""
        root.cleared()
        root.submitted("")
        collapse(false)
    }

    function collapse(revertDraft) {
        // Keys used in the open search (Return in the field, Enter on its buttons) leave the
        // focus on the search button, not nowhere, so Tab goes on from here.
        const held = d.expanded && root.Window.activeFocusItem !== null
                     && root.holds(root.Window.activeFocusItem)
        const reason = d.byKeys ? Qt.TabFocusReason : Qt.OtherFocusReason
        d.byKeys = false
        d.expanded = false
        if (held)
            searchButton.forceActiveFocus(reason)
        if (!field)
            return
        if (revertDraft === undefined || revertDraft)
            field.text = value
        field.focus = false
        // A value the owner changed while the field was open now reaches the draft.
        if (d.valueChangedWhileOpen) {
            d.valueChangedWhileOpen = false
            field.text = value
        }
    }

    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === root)
                return true
        }
        return false
    }

    QtObject {
        id: d
        property bool expanded: false
        property bool valueChangedWhileOpen: false
        // The search is being closed from the keyboard: the button it leaves the focus on
        // shows its ring.
        property bool byKeys: false
    }

    Row {
        id: buttons
        height: parent.height

        KestruneIconButton {
            id: searchButton
            objectName: "searchButton"
            visible: !d.expanded
            iconName: "search"
            tooltip: root.tooltip
            onClicked: root.expand()
        }
        // Made with the field.
        Loader {
            active: fieldLoader.active
            visible: d.expanded
            sourceComponent: Row {
                KestruneIconButton {
                    objectName: "clearButton"
                    iconName: "close"
                    tooltip: "Clear search"
                    onClicked: {
                        d.byKeys = visualFocus
                        root.clear()
                    }
                }
                KestruneIconButton {
                    objectName: "submitButton"
                    iconName: "check"
                    tooltip: root.tooltip
                    onClicked: {
                        d.byKeys = visualFocus
                        root.submit()
                    }
                }
            }
        }
    }

    Item {
        id: area
        x: buttons.width
        height: parent.height
        width: d.expanded ? fieldLoader.width : (valueLabel.visible ? valueLabel.implicitWidth : 0)
        clip: true

        Behavior on width {
            NumberAnimation { duration: 200; easing.type: Easing.InOutCubic }
        }

        Text {
            id: valueLabel
            objectName: "valueLabel"
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            visible: !d.expanded && root.value.length > 0
            leftPadding: 4
            text: root.value
            font: KestruneTheme.textTheme.labelLarge
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }

        Loader {
            id: fieldLoader
            anchors.verticalCenter: parent.verticalCenter
            width: 240
            active: false
            visible: d.expanded
            sourceComponent: KestruneTextField {
                objectName: "searchField"
                width: 240
                boxHeight: 40
                cornerRadius: 8
                placeholderText: root.hintText
                EnterKey.type: Qt.EnterKeySearch
                onAccepted: {
                    d.byKeys = true
                    root.submit()
                }
            }
        }
    }
}
