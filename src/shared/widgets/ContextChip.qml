import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import Kestrune.Shared

// A selectable filter chip. It never changes its own selection: a tap emits toggled() and the
// owner passes `selected` back.
Item {
    id: root

    property string label
    property bool selected: false
    signal toggled

    implicitWidth: button.implicitWidth
    implicitHeight: 32

    AbstractButton {
        id: button
        objectName: "chipButton"
        anchors.fill: parent
        // Presses must not flip any state of the button itself.
        checkable: false
        leftPadding: 8
        rightPadding: 8
        topPadding: 0
        bottomPadding: 0
        implicitWidth: leftPadding + rightPadding + contentItem.implicitWidth
        onClicked: root.toggled()

        background: Rectangle {
            radius: 8
            color: root.selected ? KestruneTheme.colorScheme.primaryContainer : "transparent"
            border.width: root.selected ? 0 : 1
            border.color: KestruneTheme.colorScheme.outline

            MaterialImpl.Ripple {
                anchors.fill: parent
                clipRadius: 8
                pressed: button.pressed
                anchor: button
                active: button.down || button.hovered || button.visualFocus
                color: root.Material.rippleColor
            }
        }

        contentItem: Row {
            spacing: 8

            KestruneIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.selected
                name: "check"
                size: 18
                color: KestruneTheme.colorScheme.onPrimaryContainer
            }
            Text {
                textFormat: Text.PlainText
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                font: KestruneTheme.textTheme.labelLarge
                color: root.selected ? KestruneTheme.colorScheme.onPrimaryContainer
                                     : KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
    }
}
