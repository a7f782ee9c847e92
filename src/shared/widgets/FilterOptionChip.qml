import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import Kestrune.Shared

// The chip of the filter selectors. A tap only emits clicked(); the selection is the owner's.
// The selection shows only in the fill and the label's colour and weight.
AbstractButton {
    id: root

    property string label
    property bool selected: false

    checkable: false
    focusPolicy: Qt.TabFocus
    leftPadding: 16
    rightPadding: 16
    topPadding: 8
    bottomPadding: 8
    implicitWidth: leftPadding + rightPadding + contentItem.implicitWidth
    implicitHeight: topPadding + bottomPadding + contentItem.implicitHeight
    Keys.onReturnPressed: KestruneKeys.press(root)
    Keys.onEnterPressed: KestruneKeys.press(root)

    background: Rectangle {
        radius: 8
        color: root.selected ? KestruneTheme.colorScheme.secondaryContainer
                             : KestruneTheme.colorScheme.surfaceContainerHighest
        Behavior on color { ColorAnimation { duration: 200 } }

        MaterialImpl.Ripple {
            anchors.fill: parent
            clipRadius: 8
            pressed: root.pressed
            anchor: root
            active: root.down || root.hovered || root.visualFocus
            color: root.Material.rippleColor
        }
        KestruneFocusRing {
            control: root
            controlRadius: 8
        }
    }

    contentItem: Text {
        textFormat: Text.PlainText
        text: root.label
        font.family: KestruneTheme.textTheme.labelLarge.family
        font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
        font.letterSpacing: KestruneTheme.textTheme.labelLarge.letterSpacing
        font.weight: root.selected ? 600 : 500
        color: root.selected ? KestruneTheme.colorScheme.onSecondaryContainer
                             : KestruneTheme.colorScheme.onSurfaceVariant
    }
}
