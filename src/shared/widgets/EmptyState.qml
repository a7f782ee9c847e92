import QtQuick
import QtQuick.Layouts
import Kestrune.Shared

// The placeholder of an empty list or a failed load: icon, title, message (in a copyable
// error box when `isError`) and an optional action, centred in the space it is given.
Item {
    id: root

    property string title
    property string message
    // A Material icon name.
    property string icon
    // Optional, usually a filled button.
    property Item action: null
    property bool isError: false

    implicitWidth: column.implicitWidth + 64
    implicitHeight: column.implicitHeight + 64

    onActionChanged: adoptAction()
    Component.onCompleted: adoptAction()

    function adoptAction() {
        if (action && action.parent !== actionSlot)
            action.parent = actionSlot
    }

    ColumnLayout {
        id: column
        anchors.centerIn: parent
        width: Math.min(implicitWidth, root.width - 64)
        spacing: 0

        KestruneIcon {
            Layout.alignment: Qt.AlignHCenter
            name: root.icon
            size: 48
            color: KestruneTheme.kestruneColors.dividerColor
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 16
            Layout.fillWidth: true
            // An error whose message says it all has no title of its own.
            visible: root.title !== ""
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.title
            font: KestruneTheme.textTheme.titleMedium
            color: KestruneTheme.colorScheme.onSurface
        }
        CopyableErrorMessage {
            objectName: "errorBox"
            Layout.topMargin: root.title !== "" ? 8 : 16
            Layout.fillWidth: true
            Layout.preferredWidth: 360
            visible: root.isError
            message: root.message
            minLines: 2
            maxLines: 8
            dark: false
        }
        Text {
            objectName: "messageText"
            textFormat: Text.PlainText
            Layout.topMargin: root.title !== "" ? 8 : 16
            Layout.fillWidth: true
            visible: !root.isError
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.message
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        Item {
            id: actionSlot
            Layout.topMargin: 24
            Layout.alignment: Qt.AlignHCenter
            visible: root.action !== null
            implicitWidth: root.action ? root.action.implicitWidth : 0
            implicitHeight: root.action ? root.action.implicitHeight : 0
        }
    }
}
