import QtQuick
import Kestrune.Shared
import Kestrune.App

// The hidden command line of a kiosk display: ":" opens it at the bottom edge, Enter runs the
// line, Escape or a tap outside closes it. Outside a kiosk session it does nothing.
FocusScope {
    id: overlay

    required property AppShellModel model
    default property alias content: holder.data
    property bool open: false
    readonly property alias commandText: field.text
    /// The height the open command line covers at the bottom of the window.
    readonly property real barHeight: open ? bar.height : 0

    focus: true

    function isColonKey(event) {
        // The semicolon key with Shift; most layouts report that as Key_Colon. A colon typed
        // without Shift is not the command key.
        return (event.key === Qt.Key_Colon || event.key === Qt.Key_Semicolon)
            && (event.modifiers & Qt.ShiftModifier) !== 0
    }
    function openCommandLine() {
        if (!model.kioskSession)
            return
        open = true
        field.text = ":"
        field.cursorPosition = 1
        Qt.callLater(() => { if (overlay.open) field.forceActiveFocus() })
    }
    function closeCommandLine() {
        if (!open)
            return
        open = false
        field.focus = false
        overlay.forceActiveFocus()
    }
    function submitCommand() {
        const line = field.text
        closeCommandLine()
        model.submitKioskCommand(line)
    }

    Keys.onPressed: (event) => {
        if (overlay.model.kioskSession && !overlay.open && isColonKey(event)) {
            openCommandLine()
            event.accepted = true
        }
    }

    // The open command line lies over the shell's bottom edge; the shell keeps its size.
    Item {
        id: holder
        anchors.fill: parent
    }

    MouseArea {
        objectName: "commandOutside"
        anchors.fill: parent
        visible: overlay.open
        onPressed: (mouse) => {
            overlay.closeCommandLine()
            mouse.accepted = false
        }
    }

    Rectangle {
        id: bar
        objectName: "kioskCommandBar"
        visible: overlay.open
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        // 16 inside at the sides, 8 above the field and 12 below it.
        height: field.implicitHeight + 20
        color: KestruneTheme.colorScheme.surfaceContainerHigh

        // Raised over the page: a shadow above the bar and a divider on its edge.
        Rectangle {
            y: -height
            width: parent.width
            height: 8
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, KestruneTheme.isDark ? 0.4 : 0.12) }
            }
        }
        KestruneDivider {
            width: parent.width
        }

        KestruneTextField {
            id: field
            objectName: "kioskCommandField"
            x: 16
            y: 8
            width: parent.width - 32
            variant: "plain"
            boxHeight: 48
            leadingIconName: "terminal"
            font.family: "monospace"
            placeholderText: "show disabled"
            Keys.onEscapePressed: (event) => {
                overlay.closeCommandLine()
                event.accepted = true
            }
            onAccepted: overlay.submitCommand()
        }
    }
}
