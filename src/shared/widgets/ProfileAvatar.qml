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
            textFormat: Text.PlainText
            anchors.centerIn: parent
            visible: root.source.toString().length === 0
            text: root.letter
            font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
            font.family: KestruneTheme.textTheme.labelLarge.family
            font.weight: 600
            color: KestruneTheme.colorScheme.onPrimaryContainer
        }
    }

    // Loads the picture and tells its size; the round canvas below draws it.
    Image {
        id: image
        source: root.source
        visible: false
        asynchronous: true
        onStatusChanged: if (status === Image.Ready) photo.loadImage(root.source)
    }

    // The picture cut to a circle, cropped to fill it (Qt 6.4 has no mask effect built in).
    Canvas {
        id: photo
        objectName: "avatarImage"
        anchors.fill: parent
        visible: image.status === Image.Ready
        onImageLoaded: requestPaint()
        onWidthChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const url = root.source.toString()
            if (!isImageLoaded(url) || image.implicitWidth <= 0 || image.implicitHeight <= 0)
                return
            const side = Math.min(image.implicitWidth, image.implicitHeight)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI)
            ctx.closePath()
            ctx.clip()
            ctx.drawImage(url, (image.implicitWidth - side) / 2, (image.implicitHeight - side) / 2,
                          side, side, 0, 0, width, height)
        }
    }
}
