import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.Shared

// A read-only, selectable error text with a copy button. The shown text is replaced whenever
// `message` changes (selection and scroll position are lost then).
Rectangle {
    id: root

    property string message
    property int minLines: 2
    property int maxLines: 8
    // For boxes over black video surfaces.
    property bool dark: false

    readonly property real lineHeight: metrics.height
    readonly property real textInset: 12

    implicitWidth: 240
    implicitHeight: Math.min(Math.max(field.contentHeight, minLines * lineHeight),
                             maxLines * lineHeight) + 2 * textInset
    radius: 8
    border.width: 1
    color: dark ? Qt.rgba(0, 0, 0, 0.54) : withOpacity(KestruneTheme.colorScheme.error, 0.05)
    border.color: dark ? Qt.rgba(1, 1, 1, 0.38) : withOpacity(KestruneTheme.colorScheme.error, 0.5)

    function withOpacity(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity)
    }

    function copy() {
        KestruneClipboard.setText(root.message)
        if (root.visible && root.Window.window !== null)
            KestruneMessenger.showSnackBar("Copied to clipboard", 4000)
    }

    onMessageChanged: field.text = message
    Component.onCompleted: field.text = message

    FontMetrics {
        id: metrics
        font: KestruneTheme.textTheme.bodySmall
    }

    Flickable {
        id: view
        x: root.textInset
        y: root.textInset
        width: copyButton.x - x - root.textInset
        height: root.height - 2 * root.textInset
        contentWidth: width
        contentHeight: field.contentHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        interactive: contentHeight > height
        ScrollBar.vertical: ScrollBar {}

        TextEdit {
            id: field
            objectName: "messageField"
            width: view.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: KestruneTheme.textTheme.bodySmall
            color: root.dark ? "white" : KestruneTheme.colorScheme.error
            selectionColor: KestruneTheme.colorScheme.primary
            selectedTextColor: KestruneTheme.colorScheme.onPrimary
        }
    }

    KestruneIconButton {
        id: copyButton
        objectName: "copyButton"
        x: root.width - width - 4
        y: 4
        iconName: "content_copy"
        iconSize: 18
        minimumSize: 32
        tooltip: "Copy"
        iconColor: root.dark ? Qt.rgba(1, 1, 1, 0.7) : KestruneTheme.colorScheme.onSurfaceVariant
        enabled: root.message.length > 0
        onClicked: root.copy()
    }
}
