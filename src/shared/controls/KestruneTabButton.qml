import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 primary tab: its `text` in title small, primary with a 3 px indicator under
// it while `selected`, on-surface-variant otherwise; hover, press and focus overlays in
// primary. `indicatorWidth` defaults to the label's width. A tab stop of its own: Enter,
// Return and Space press it.
T.AbstractButton {
    id: control

    property bool selected: false
    property real indicatorWidth: label.implicitWidth

    implicitWidth: label.implicitWidth + 32
    implicitHeight: 48
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)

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
