import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// One row of the providers panel, an outlined card: a kind not set up yet (name, description,
// chevron) or a stored provider (name, status label in its colour, deactivate button).
Rectangle {
    id: tile

    required property string title
    required property string description
    required property bool configured
    required property string providerId
    required property string statusLabel
    required property color statusColor
    property bool interactive: true
    signal tapped
    signal deactivateRequested

    implicitHeight: Math.max(64, content.implicitHeight + 24)
    radius: 12
    color: hover.hovered ? Qt.rgba(KestruneTheme.colorScheme.onSurface.r,
                                   KestruneTheme.colorScheme.onSurface.g,
                                   KestruneTheme.colorScheme.onSurface.b, 0.04)
                         : "transparent"
    border.width: 1
    border.color: KestruneTheme.colorScheme.outlineVariant

    HoverHandler { id: hover }
    // Below the row, so the deactivate button keeps its own presses.
    KestruneTapArea {
        objectName: "providerTileTap"
        enabled: tile.interactive
        radius: tile.radius
        ringInset: true
        Accessible.name: tile.title
        onClicked: tile.tapped()
    }

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: tile.configured ? 4 : 12
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.title
                elide: Text.ElideRight
                font: KestruneTheme.textTheme.titleMedium
                color: KestruneTheme.colorScheme.onSurface
            }
            Text {
                objectName: tile.configured ? "providerStatus" : ""
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: tile.configured ? tile.statusLabel : tile.description
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font: tile.configured ? KestruneTheme.textTheme.labelLarge
                                      : KestruneTheme.textTheme.bodyMedium
                // The status hue, as dark or light as the page needs for 4.5:1.
                color: tile.configured
                       ? (KestruneTheme.isDark, KestruneTokens.readableOnPage(tile.statusColor))
                       : KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        KestruneIcon {
            visible: !tile.configured
            name: "chevron_right"
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        KestruneIconButton {
            objectName: "deactivateButton"
            visible: tile.configured
            iconName: "link_off"
            tooltip: "Deactivate"
            onClicked: tile.deactivateRequested()
        }
    }
}
