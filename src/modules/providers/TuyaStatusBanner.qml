import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The Tuya link's state: a full-width box tinted with the banner colour.
Rectangle {
    id: banner

    property string icon
    // "tertiary", "warning", "connected", "outline" or "error".
    property string tone
    property string title
    property string message

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property color toneColor: {
        switch (tone) {
        case "tertiary": return scheme.tertiary
        case "warning": return "#FB8C00"
        case "connected": return "#43A047"
        case "outline": return scheme.outline
        }
        return scheme.error
    }

    // The title in the banner's hue, as dark or light as its tinted box needs for 4.5:1: on a
    // card, or bare in the plugin dialog.
    readonly property color titleColor: {
        const page = (KestruneTheme.isDark, KestruneTokens.readableOnPage(toneColor))
        const onCard = KestruneTokens.readableOn(
            page, KestruneTokens.tintOver(toneColor, 0.12, KestruneTheme.current.cardColor))
        return KestruneTokens.readableOn(
            onCard, KestruneTokens.tintOver(toneColor, 0.12, scheme.surfaceContainerHigh))
    }

    objectName: "tuyaStatusBanner"
    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.12)
    border.width: 1
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, 0.55)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        KestruneIcon {
            Layout.alignment: Qt.AlignTop
            name: banner.icon
            color: banner.toneColor
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "bannerTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: banner.title
                wrapMode: Text.Wrap
                font.family: KestruneTheme.textTheme.titleSmall.family
                font.pixelSize: KestruneTheme.textTheme.titleSmall.pixelSize
                font.weight: Font.DemiBold
                color: banner.titleColor
            }
            Text {
                objectName: "bannerMessage"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: banner.message
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodySmall
                color: banner.scheme.onSurfaceVariant
            }
        }
    }
}
