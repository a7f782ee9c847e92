import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// Finds kestruned on the local network and pairs with one; shows this runtime's pairing link
// as a QR code for another device. The code carries the bearer token, so it appears only when
// the operator asks for it.
KestruneCard {
    id: panel

    readonly property RuntimeDiscoveryController controller: RuntimeDiscoveryController {}
    readonly property var scheme: KestruneTheme.colorScheme

    objectName: "runtimeDiscoveryPanel"
    Layout.fillWidth: true
    contentPadding: 20

    child: ColumnLayout {
        spacing: 0

        Text {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: "Find Kestrune on LAN"
            font: KestruneTheme.textTheme.titleLarge
            color: panel.scheme.onSurface
        }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 8
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Scans this network for kestruned on port 7420 (Server Mode hosts). Mobile companions should prefer HTTPS URLs — Android release builds block cleartext HTTP. Use a TLS reverse proxy or Server Mode behind HTTPS for production pairing. Debug builds may use http:// on LAN."
            font: KestruneTheme.textTheme.bodyMedium
            color: panel.scheme.onSurfaceVariant
        }
        RowLayout {
            Layout.topMargin: 16
            Layout.fillWidth: true
            spacing: 16
            KestruneButton {
                objectName: "scanLan"
                iconBusy: panel.controller.scanning
                iconName: "radar"
                enabled: !panel.controller.scanning
                text: panel.controller.scanning ? "Scanning…" : "Scan LAN"
                onClicked: panel.controller.scan()
            }
            KestruneLinearProgress {
                objectName: "scanProgress"
                Layout.fillWidth: true
                visible: panel.controller.scanning
                indeterminate: panel.controller.scanTotal === 0
                value: panel.controller.scanTotal > 0
                       ? panel.controller.scanDone / panel.controller.scanTotal : 0
            }
        }
        Text {
            objectName: "scanError"
            Layout.topMargin: 12
            Layout.fillWidth: true
            visible: panel.controller.scanError.length > 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: panel.controller.scanError
            font: KestruneTheme.textTheme.bodyMedium
            color: panel.scheme.error
        }
        ColumnLayout {
            Layout.topMargin: 16
            Layout.fillWidth: true
            visible: panel.controller.results.length > 0
            spacing: 0
            Repeater {
                model: panel.controller.results
                delegate: RowLayout {
                    required property int index
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 16
                    KestruneIcon {
                        name: "dns"
                        outlined: true
                        color: panel.scheme.onSurfaceVariant
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        Layout.bottomMargin: 8
                        spacing: 2
                        Text {
                            textFormat: Text.PlainText
                            text: modelData.host
                            font: KestruneTheme.textTheme.bodyLarge
                            color: panel.scheme.onSurface
                        }
                        Text {
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            text: modelData.subtitle
                            font: KestruneTheme.textTheme.bodyMedium
                            color: panel.scheme.onSurfaceVariant
                        }
                    }
                    KestruneButton {
                        objectName: "pair_" + modelData.host
                        variant: "tonal"
                        text: "Pair"
                        onClicked: panel.controller.startPairing(index)
                    }
                }
            }
        }
        Text {
            objectName: "noneFound"
            textFormat: Text.PlainText
            Layout.topMargin: 12
            Layout.fillWidth: true
            visible: panel.controller.showNoneFound
            wrapMode: Text.Wrap
            text: "No kestruned instances found on this LAN."
            font: KestruneTheme.textTheme.bodyMedium
            color: panel.scheme.onSurfaceVariant
        }

        KestruneDivider { Layout.topMargin: 20; Layout.fillWidth: true }
        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 12
            text: "Share this runtime"
            font: KestruneTheme.textTheme.titleMedium
            color: panel.scheme.onSurface
        }
        KestruneCircularProgress {
            Layout.topMargin: 8
            visible: panel.controller.configState === "loading"
            running: visible
            size: 24
        }
        Text {
            Layout.topMargin: 8
            Layout.fillWidth: true
            visible: panel.controller.configState === "error"
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: panel.controller.configError
            font: KestruneTheme.textTheme.bodyMedium
            color: panel.scheme.error
        }
        Text {
            objectName: "configureFirst"
            textFormat: Text.PlainText
            Layout.topMargin: 8
            Layout.fillWidth: true
            visible: panel.controller.configState === "unconfigured"
            wrapMode: Text.Wrap
            text: "Configure Connected runtime URL and token first."
            font: KestruneTheme.textTheme.bodyMedium
            color: panel.scheme.onSurfaceVariant
        }
        ColumnLayout {
            Layout.topMargin: 8
            visible: panel.controller.configState === "configured"
            spacing: 0
            Rectangle {
                objectName: "pairingQr"
                visible: panel.controller.pairingLink.length > 0
                implicitWidth: 200
                implicitHeight: 200
                color: "white"
                KestruneQrCode {
                    x: 10
                    y: 10
                    width: 180
                    height: 180
                    text: panel.controller.pairingLink
                }
            }
            TextEdit {
                objectName: "configuredUrl"
                Layout.topMargin: 8
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: panel.controller.configuredUrl
                font: KestruneTheme.textTheme.bodySmall
                color: panel.scheme.onSurface
            }
        }

        Connections {
            target: panel.controller
            function onPairDialogRequested(pairingId, title, runtimeLine, versionLine) {
                pairDialog.pairingId = pairingId
                pairDialog.title = title
                pairDialog.runtimeLine = runtimeLine
                pairDialog.versionLine = versionLine
                tokenField.text = ""
                pairDialog.open()
            }
        }

        KestruneDialog {
            id: pairDialog
            objectName: "pairDialog"

            property int pairingId: 0
            property string runtimeLine
            property string versionLine
            property bool answer: false

            onAboutToShow: answer = false
            onClosed: {
                panel.controller.finishPairing(pairingId, answer, tokenField.text)
                tokenField.text = ""
            }
            actions: [
                KestruneButton { text: "Cancel"; variant: "text"; onClicked: pairDialog.close() },
                KestruneButton {
                    objectName: "pairConnect"
                    text: "Connect"
                    onClicked: { pairDialog.answer = true; pairDialog.close() }
                }
            ]

            ColumnLayout {
                implicitWidth: 420
                spacing: 0
                Text {
                    textFormat: Text.PlainText
                    text: pairDialog.runtimeLine
                    font: KestruneTheme.textTheme.bodyMedium
                    color: panel.scheme.onSurface
                }
                Text {
                    visible: pairDialog.versionLine.length > 0
                    textFormat: Text.PlainText
                    text: pairDialog.versionLine
                    font: KestruneTheme.textTheme.bodyMedium
                    color: panel.scheme.onSurface
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Enter the auth token from the host (Server Mode bootstrap token or user bearer token)."
                    font: KestruneTheme.textTheme.bodyMedium
                    color: panel.scheme.onSurfaceVariant
                }
                KestruneTextField {
                    id: tokenField
                    objectName: "pairTokenField"
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    label: "Auth token"
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                }
            }
        }
    }
}
