import QtQuick
import Kestrune.Shared

// The name of a severity in capitals on a tint of the severity's colour (the scheme's outline
// colour for names without one). The tint is made opaque over the card colour, and the text
// is a tone of the same hue that keeps 4.5:1 on it, in either scheme.
Item {
    id: root

    property string severity
    property bool dense: false

    readonly property color tone: KestruneTokens.severityColor(severity,
                                                               KestruneTheme.colorScheme.outline)
    readonly property color fill: KestruneTokens.tintOver(tone, 0.15,
                                                          KestruneTheme.current.cardColor)
    readonly property real horizontalInset: dense ? 6 : 8
    readonly property real verticalInset: dense ? 2 : 4

    implicitWidth: label.implicitWidth + 2 * horizontalInset
    implicitHeight: label.implicitHeight + 2 * verticalInset

    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: 8
        color: root.fill
        border.width: 1
        border.color: Qt.rgba(root.tone.r, root.tone.g, root.tone.b, 0.4)
    }

    Text {
        id: label
        objectName: "label"
        textFormat: Text.PlainText
        // Centred in the badge, whatever height a layout gives it.
        anchors.centerIn: parent
        text: root.severity.toUpperCase()
        font.family: KestruneTheme.textTheme.labelSmall.family
        font.pixelSize: KestruneTheme.textTheme.labelSmall.pixelSize
        font.letterSpacing: 0.5
        font.weight: 600
        color: KestruneTokens.readableOn(root.tone, root.fill)
    }
}
