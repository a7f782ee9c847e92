import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.Shared

// A modal QR code for the user to scan with a phone, with one line of instruction and a
// "Cancel" button. A tap outside and the Escape key do nothing; the opener closes it with
// dismiss(). finished() is emitted once it has closed, whichever way.
Popup {
    id: root

    property string text
    property string instruction
    signal finished

    readonly property Item window: Overlay.overlay
    readonly property real side: window ? KestruneTokens.qrCodeSide(window.width, window.height)
                                        : 260

    function dismiss() {
        close()
    }

    modal: true
    dim: true
    focus: true
    readonly property KestrunePopupFocus focusGuide: KestrunePopupFocus { popup: root }
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: window ? Math.min(side + 64, window.width - 48) : side + 64
    leftPadding: 32
    rightPadding: 32
    topPadding: 32
    bottomPadding: 16
    onClosed: root.finished()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.75)
    }

    background: Rectangle {
        radius: 16
        color: KestruneTheme.colorScheme.surface
    }

    contentItem: ColumnLayout {
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: root.side
            implicitHeight: root.side
            radius: 12
            color: "white"

            KestruneQrCode {
                objectName: "qrCode"
                anchors.fill: parent
                anchors.margins: 4
                text: root.text
            }
        }
        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.instruction
            font: KestruneTheme.textTheme.bodyMedium
            color: KestruneTheme.colorScheme.onSurfaceVariant
        }
        KestruneButton {
            objectName: "cancelButton"
            Layout.alignment: Qt.AlignHCenter
            variant: "text"
            text: "Cancel"
            onClicked: root.close()
        }
    }
}
