import QtQuick
import Kestrune.Shared

// The action bar of an open alert: Acknowledge and the suppression menu. On a compact
// window both share one row equally; otherwise they wrap, 8 apart.
Flow {
    id: root

    property bool busy: false
    signal acknowledge
    signal suppress(int duration)
    signal customSuppress

    readonly property bool compact: KestruneTokens.isCompact(Window.width)
    readonly property real shareWidth: (width - spacing) / 2

    spacing: 8

    KestruneButton {
        objectName: "acknowledgeButton"
        width: root.compact ? root.shareWidth : implicitWidth
        variant: "tonal"
        text: "Acknowledge"
        enabled: !root.busy
        onClicked: root.acknowledge()
    }
    AlertSuppressButton {
        objectName: "suppressButton"
        width: root.compact ? root.shareWidth : implicitWidth
        busy: root.busy
        onSelected: (duration) => root.suppress(duration)
        onCustomRequested: root.customSuppress()
    }
}
