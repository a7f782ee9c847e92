import QtQuick
import Kestrune.Shared

// The black loading box of the camera card: a spinner and, when given, a status line.
Rectangle {
    id: root

    property string message

    color: "black"

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 16

        KestruneCircularProgress {
            anchors.horizontalCenter: parent.horizontalCenter
            running: root.visible
            color: "white"
        }
        Text {
            objectName: "streamLoadingText"
            textFormat: Text.PlainText
            visible: root.message.length > 0
            x: 24
            width: parent.width - 48
            text: root.message
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font: KestruneTheme.textTheme.bodyMedium
            color: Qt.rgba(1, 1, 1, 0.7)
        }
    }
}
