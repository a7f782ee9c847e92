import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 800
    visible: true
    title: "Kestrune"

    header: ToolBar {
        Label {
            anchors.centerIn: parent
            text: "Kestrune"
        }
    }

    Button {
        anchors.centerIn: parent
        text: "Sign in"
    }
}
