import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The tap target over a card, tile or row: a pointer taps it anywhere, and it is one tab stop
// that Enter, Return and Space press, with the focus ring around the shape it fills
// (`radius`; drawn inside the edge with `ringInset`, where the owner clips or neighbours touch).
// It draws nothing else: the owner shows `hovered` and `pressed` as it likes.
T.AbstractButton {
    id: control

    property real radius: 0
    property bool ringInset: false
    property int cursorShape: Qt.PointingHandCursor

    anchors.fill: parent
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: KestruneKeys.press(control)
    Keys.onEnterPressed: KestruneKeys.press(control)

    HoverHandler {
        cursorShape: control.enabled ? control.cursorShape : Qt.ArrowCursor
    }

    KestruneFocusRing {
        control: control
        controlRadius: control.radius
        inset: control.ringInset
    }
}
