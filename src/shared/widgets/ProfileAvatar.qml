import QtQuick
import Kestrune.Shared

// A round avatar: the image when one is given, else the name's first letter on the primary
// container colour.
Item {
    id: root

    property string displayName
    /// A resolved image URL (empty for none).
    property url source
    property string letter: "?"
    property real radius: 18

    implicitWidth: radius * 2
    implicitHeight: radius * 2
    Accessible.name: displayName
    Accessible.role: Accessible.Graphic

    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: KestruneTheme.colorScheme.primaryContainer
        visible: image.status !== Image.Ready

        Text {
            objectName: "avatarLetter"
            anchors.centerIn: parent
            visible: root.source.toString().length === 0
            text: root.letter
            font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
            font.family: KestruneTheme.textTheme.labelLarge.family
            font.weight: 600
            color: KestruneTheme.colorScheme.onPrimaryContainer
        }
    }

    Image {
        id: image
        anchors.fill: parent
        source: root.source
        visible: status === Image.Ready
        fillMode: Image.PreserveAspectCrop
    }
}
