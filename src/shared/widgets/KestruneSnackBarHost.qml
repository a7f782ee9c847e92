import QtQuick
import Kestrune.Shared

// The application's snack-bar host: shows the messages sent through KestruneMessenger one at
// a time at the bottom of the area it fills, each for its own duration, above whatever the
// page or the window keeps at the bottom edge (`bottomClearance`, KestruneMessenger's).
Item {
    id: root

    /// Height kept free at the bottom by the window (the kiosk command line while open).
    property real bottomClearance: 0

    property var pending: []
    readonly property string currentText: d.text

    Component.onCompleted: KestruneMessenger.attachHost()
    Component.onDestruction: KestruneMessenger.detachHost()

    Connections {
        target: KestruneMessenger
        function onSnackBarRequested(text, durationMs) {
            root.pending.push({text: text, duration: durationMs})
            if (!d.showing)
                d.next()
        }
    }

    QtObject {
        id: d
        property bool showing: false
        property string text

        function next() {
            const message = root.pending.shift()
            if (!message) {
                showing = false
                return
            }
            text = message.text
            showing = true
            timer.interval = message.duration
            timer.restart()
        }
    }

    Timer {
        id: timer
        onTriggered: d.next()
    }

    Rectangle {
        id: bar
        objectName: "snackBar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16 + Math.max(root.bottomClearance, KestruneMessenger.bottomClearance)
        width: Math.min(parent.width - 32, Math.max(344, label.implicitWidth + 32))
        height: label.implicitHeight + 28
        radius: 4
        color: KestruneTheme.colorScheme.inverseSurface
        opacity: d.showing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }

        Text {
            id: label
            textFormat: Text.PlainText
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 32
            wrapMode: Text.Wrap
            text: d.text
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onInverseSurface
        }
    }
}
