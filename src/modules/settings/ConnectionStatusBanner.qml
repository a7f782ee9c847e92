import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// The connection state: an error with a message in the copyable error box, anything else in
// a log box tinted by the status.
Item {
    id: banner

    required property SettingsPageController controller
    readonly property var scheme: KestruneTheme.colorScheme
    readonly property color accent: {
        switch (controller.connectionStatus) {
        case "connecting": return scheme.tertiary
        case "connected": return scheme.primary
        case "error": return scheme.error
        default: return scheme.outline
        }
    }

    implicitHeight: controller.connectionShowsError ? errorBox.implicitHeight
                                                    : logBox.implicitHeight

    CopyableErrorMessage {
        id: errorBox
        objectName: "connectionErrorBox"
        width: parent.width
        visible: banner.controller.connectionShowsError
        message: banner.controller.connectionText
        minLines: 2
        maxLines: 8
    }

    CopyableLogBox {
        id: logBox
        objectName: "connectionLogBox"
        width: parent.width
        visible: !banner.controller.connectionShowsError
        text: banner.controller.connectionText
        borderColor: banner.accent

        // The lines sit in the box's column layout: filling its width, so a wrapped line is
        // measured at the width it is drawn at (a fixed width is the layout's to override).
        Text {
            objectName: "connectionHeadline"
            textFormat: Text.PlainText
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: banner.controller.connectionHeadline
            font: KestruneTheme.textTheme.bodyLarge
            color: banner.scheme.onSurface
        }
        TextEdit {
            textFormat: TextEdit.PlainText
            Layout.fillWidth: true
            visible: banner.controller.connectionMessage.length > 0
            topPadding: 4
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            text: banner.controller.connectionMessage
            font: KestruneTheme.textTheme.bodySmall
            color: banner.scheme.onSurfaceVariant
        }
        TextEdit {
            objectName: "lastSyncLine"
            textFormat: TextEdit.PlainText
            Layout.fillWidth: true
            visible: banner.controller.lastSyncLine.length > 0
            topPadding: 4
            readOnly: true
            selectByMouse: true
            wrapMode: Text.Wrap
            text: banner.controller.lastSyncLine
            font: KestruneTheme.textTheme.bodySmall
            color: banner.scheme.onSurfaceVariant
        }
    }
}
