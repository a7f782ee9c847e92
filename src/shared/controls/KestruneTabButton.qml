import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 primary tab: its `text` in title small, primary with a 3 px indicator under
// it while `selected`, on-surface-variant otherwise; hover, press and focus overlays in
// primary. `indicatorWidth` defaults to the label's width. A tab stop of its own: Enter,
// Return and Space press it; Left and Right move to the tab beside it in its row and open it.
T.AbstractButton {
    id: control

    property bool selected: false
    readonly property bool isKestruneTab: true
    property real indicatorWidth: label.implicitWidth

    implicitWidth: label.implicitWidth + 32
    implicitHeight: 48
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)
    Keys.onLeftPressed: (event) => event.accepted = moveBy(-1)
    Keys.onRightPressed: (event) => event.accepted = moveBy(1)

    // The tabs of the row are this tab's siblings that are tabs too, in their order.
    function moveBy(step) {
        const row = parent ? parent.children : []
        const tabs = []
        for (let i = 0; i < row.length; ++i) {
            const t = row[i]
            if (t.isKestruneTab === true && t.visible && t.enabled)
                tabs.push(t)
        }
        const next = tabs[tabs.indexOf(control) + step]
        if (!next)
            return false
        next.forceActiveFocus(Qt.TabFocusReason)
        KestruneKeys.press(next)
        return true
    }

    background: Item {
        StateLayer {
            anchors.fill: parent
            control: control
            tint: KestruneTheme.colorScheme.primary
            radius: 0
        }
        // Inside the tab: its neighbours touch it.
        KestruneFocusRing {
            control: control
            inset: true
        }
    }
    contentItem: Item {
        Text {
            id: label
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: control.text
            font: KestruneTheme.textTheme.titleSmall
            color: control.selected ? KestruneTheme.colorScheme.primary
                                    : KestruneTheme.colorScheme.onSurfaceVariant
        }
        Rectangle {
            visible: control.selected
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: control.indicatorWidth
            height: 3
            radius: 1.5
            color: KestruneTheme.colorScheme.primary
        }
    }
}
