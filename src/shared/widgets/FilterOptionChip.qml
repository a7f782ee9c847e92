import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import Kestrune.Shared

// The chip of the filter selectors. A tap only emits clicked(); the selection is the owner's.
// As a Material 3 filter chip: a 1 px outline while not selected, a leading check mark (18 px)
// while selected.
AbstractButton {
    id: root

    property string label
    property bool selected: false

    checkable: false
    focusPolicy: Qt.TabFocus
    leftPadding: selected ? 8 : 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    implicitWidth: leftPadding + rightPadding + contentItem.implicitWidth
    implicitHeight: topPadding + bottomPadding + contentItem.implicitHeight

    background: Rectangle {
        radius: 8
        color: root.selected ? KestruneTheme.colorScheme.secondaryContainer
                             : KestruneTheme.colorScheme.surfaceContainerHighest
        Behavior on color { ColorAnimation { duration: 200 } }
        border.width: root.selected ? 0 : 1
        border.color: KestruneTheme.colorScheme.outlineVariant

        MaterialImpl.Ripple {
            anchors.fill: parent
            clipRadius: 8
            pressed: root.pressed
            anchor: root
            active: root.down || root.hovered || root.visualFocus
            color: root.Material.rippleColor
        }
    }

    contentItem: Row {
        spacing: 8
        KestruneIcon {
            objectName: "chipCheck"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.selected
            name: "check"
            size: 18
            color: KestruneTheme.colorScheme.onSecondaryContainer
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.label
            font.family: KestruneTheme.textTheme.labelLarge.family
            font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
            font.letterSpacing: KestruneTheme.textTheme.labelLarge.letterSpacing
            font.weight: root.selected ? 600 : 500
            color: root.selected ? KestruneTheme.colorScheme.onSecondaryContainer
                                 : KestruneTheme.colorScheme.onSurfaceVariant
        }
    }
}
