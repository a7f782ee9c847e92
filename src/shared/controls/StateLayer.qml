import QtQuick
import Kestrune.Shared

// The hover, focus and press overlay of a control: its content colour at 8 % on hover and
// 10 % on focus or press, clipped to the control's shape by `radius`.
Rectangle {
    id: root

    // The control whose state this layer shows (an AbstractButton or any item with the same
    // properties).
    property Item control
    property color tint: KestruneTheme.colorScheme.onSurface

    readonly property bool pressed: control ? control.pressed === true : false
    readonly property bool hovered: control ? control.hovered === true : false
    readonly property bool focused: control ? (control.visualFocus === true) : false

    color: tint
    opacity: !control || !control.enabled ? 0 : pressed ? 0.10 : focused ? 0.10 : hovered ? 0.08 : 0
    Behavior on opacity { NumberAnimation { duration: 90 } }
}
