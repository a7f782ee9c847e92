import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 plain tooltip: inverse-surface, 4 px corners, body small, 24 px high.
// Declare it inside the control it explains and bind `visible` to the control's `hovered`;
// `side` ("above", "below", "left", "right") places it beside the control, never over it.
T.ToolTip {
    id: control

    property string side: "above"
    readonly property real gap: 4

    x: parent ? (side === "right" ? parent.width + gap
                 : side === "left" ? -implicitWidth - gap
                 : (parent.width - implicitWidth) / 2) : 0
    y: parent ? (side === "above" ? -implicitHeight - gap
                 : side === "below" ? parent.height + gap
                 : (parent.height - implicitHeight) / 2) : 0

    delay: 500
    timeout: -1
    margins: 8
    padding: 8
    topPadding: 4
    bottomPadding: 4
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                 | T.Popup.CloseOnReleaseOutsideParent

    implicitWidth: Math.min(320, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(24, contentItem.implicitHeight + topPadding + bottomPadding)

    contentItem: Text {
        objectName: "toolTipText"
        text: control.text
        wrapMode: Text.Wrap
        font: KestruneTheme.textTheme.bodySmall
        color: KestruneTheme.colorScheme.onInverseSurface
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 4
        color: KestruneTheme.colorScheme.inverseSurface
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 } }
}
