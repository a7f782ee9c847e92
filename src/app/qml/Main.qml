import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    width: 1280
    height: 800
    visible: true
    title: "Kestrune"

    Material.theme: Material.System
    Material.accent: Material.Teal

    Label {
        anchors.centerIn: parent
        text: "Kestrune"
        font.pixelSize: 32
    }
}
