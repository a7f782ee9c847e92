import QtQuick
import Kestrune.Shared

// The compact back button above a setup view.
Item {
    id: header
    signal back
    implicitHeight: 40
    implicitWidth: button.width

    KestruneIconButton {
        id: button
        objectName: "backButton"
        anchors.verticalCenter: parent.verticalCenter
        minimumSize: 40
        iconName: "arrow_back"
        tooltip: "Back"
        tooltipSide: "right"
        onClicked: header.back()
    }
}
