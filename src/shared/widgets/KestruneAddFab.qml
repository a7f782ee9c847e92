import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import Kestrune.Shared

// The floating add button that pages hand to their page frame. In a compact window it keeps
// 8 units of extra space at its right and bottom. A tab stop with the focus ring: Enter,
// Return and Space press it.
Item {
    id: root

    property string tooltip
    signal pressed

    readonly property real extraSpace: KestruneTokens.isCompact(Window.width) ? 8 : 0

    implicitWidth: 56 + extraSpace
    implicitHeight: 56 + extraSpace

    ElevationShadow {
        width: button.width
        height: button.height
        elevation: button.hovered ? 8 : 6
        radius: 8
        color: Qt.rgba(0, 0, 0, 0.4)
        Behavior on elevation { NumberAnimation { duration: 200 } }
    }

    AbstractButton {
        id: button
        objectName: "fabButton"
        width: 56
        height: 56
        onClicked: root.pressed()
        focusPolicy: Qt.StrongFocus
        Keys.onReturnPressed: KestruneKeys.press(button)
        Keys.onEnterPressed: KestruneKeys.press(button)

        hoverEnabled: true

        KestruneHoverToolTip {
            text: root.tooltip
            side: "left"
        }

        background: Rectangle {
            radius: 8
            color: KestruneTheme.colorScheme.primaryContainer
            Behavior on color { ColorAnimation { duration: 200 } }

            MaterialImpl.Ripple {
                anchors.fill: parent
                clipRadius: 8
                pressed: button.pressed
                anchor: button
                active: button.down || button.hovered || button.visualFocus
                color: root.Material.rippleColor
            }
            KestruneFocusRing {
                control: button
                controlRadius: 8
            }
        }
        contentItem: KestruneIcon {
            name: "add"
            color: KestruneTheme.colorScheme.onPrimaryContainer
        }
    }
}
