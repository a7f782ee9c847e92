import QtQuick
import Kestrune.Shared

// A KestruneToolTip made on the first hover of `control`, then kept. A page of cards or rows
// holds one per button and shows few of them, so none is built with the page. Declare it inside
// the control it explains, as KestruneToolTip.
Loader {
    id: root

    // The control it explains: anything with `hovered`.
    property Item control: parent
    property string text
    property string side: "below"
    property Item area: null
    property real gap: 4
    // A press hides the tip until the pointer leaves: what the press opens (a menu) lies where
    // the tip would.
    property bool dismissed: false
    // A control taken out of its window (a page leaving) may still say it is hovered: a tip
    // opened then has no window to show in.
    readonly property bool wanted: control !== null && control.Window.window !== null
                                   && control.hovered && !dismissed && text.length > 0

    // Followed by bindings, not a Connections object: a page makes one per button.
    readonly property bool controlPressed: control !== null && control.pressed === true
    readonly property bool controlHovered: control !== null && control.hovered === true

    active: false
    onWantedChanged: if (wanted) active = true
    onControlPressedChanged: if (controlPressed) dismissed = true
    onControlHoveredChanged: if (!controlHovered) dismissed = false

    sourceComponent: KestruneToolTip {
        parent: root.control
        text: root.text
        side: root.side
        area: root.area
        gap: root.gap
        // Bound once complete, so the first hover waits for the delay as later ones do.
        visible: false
        Component.onCompleted: visible = Qt.binding(() => root.wanted)
    }
}
