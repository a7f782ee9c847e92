import QtQuick
import Kestrune.Shared

// The keyboard focus indicator of a control: a 3 px ring 2 px outside the control's shape
// (`controlRadius`), shown while the control has the focus from the keyboard (a pointer press
// gives the focus without the ring). Fill the control with it.
// Material draws the ring in secondary; this theme's secondary is under 3:1 on its light
// surfaces, so the ring takes tertiary, a blue of the same theme that stands out at 3:1 or
// more on every surface of both schemes.
Rectangle {
    id: ring

    property Item control
    property real controlRadius: 0
    // Drawn inside the control's edge instead, where its neighbours touch it (menu rows).
    property bool inset: false
    property bool shown: control ? control.visualFocus === true && control.enabled : false

    readonly property real offset: inset ? -2 : 2 + border.width

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -offset
    visible: shown
    color: "transparent"
    radius: controlRadius > 0 ? controlRadius + offset : 0
    border.width: 3
    border.color: KestruneTheme.colorScheme.tertiary
}
