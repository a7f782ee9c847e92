import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// A modal sheet rising from the bottom of the window, at most `maxHeightRatio` of its height;
// a tap on the scrim or Escape dismisses it. It takes the focus as it opens, else Escape would
// never reach it.
T.Popup {
    id: sheet

    property real maxHeightRatio: 0.55

    parent: T.Overlay.overlay
    modal: true
    focus: true
    readonly property KestrunePopupFocus focusGuide: KestrunePopupFocus { popup: sheet }
    dim: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width, 960) : 0
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? parent.height - height : 0
    height: parent ? Math.min(implicitHeight, parent.height * maxHeightRatio) : implicitHeight
    implicitHeight: topPadding + bottomPadding + (contentItem ? contentItem.implicitHeight : 0)
    topPadding: 28
    leftPadding: 16
    rightPadding: 16
    bottomPadding: 16

    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.32) }

    background: Rectangle {
        color: KestruneTheme.colorScheme.surfaceContainerLow
        radius: 28
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.radius
            color: parent.color
        }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            width: 32
            height: 4
            radius: 2
            color: KestruneTheme.colorScheme.onSurfaceVariant
            opacity: 0.4
        }
    }
}
