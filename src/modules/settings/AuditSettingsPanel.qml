import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// The Audit tab: the daemon's audit log, with export to a JSON file and a purge that needs an
// export from this panel first.
Item {
    id: panel

    readonly property AuditPanelController controller: AuditPanelController {}
    readonly property var scheme: KestruneTheme.colorScheme
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)

    objectName: "auditSettingsPanel"

    Connections {
        target: panel.controller
        function onPurgeConfirmationRequested(before, text) {
            purgeDialog.before = before
            purgeDialog.text = text
            purgeDialog.open()
        }
    }

    KestruneCircularProgress {
        objectName: "auditLoading"
        anchors.centerIn: parent
        visible: panel.controller.loading
        running: visible
    }

    ColumnLayout {
        objectName: "auditError"
        x: panel.gutter
        y: panel.gutter
        width: panel.width - 2 * panel.gutter
        visible: !panel.controller.loading && panel.controller.hasError
        spacing: 0
        CopyableErrorMessage {
            objectName: "auditErrorMessage"
            Layout.fillWidth: true
            message: panel.controller.error
            minLines: 2
            maxLines: 8
        }
        KestruneButton {
            objectName: "auditRetry"
            Layout.topMargin: 12
            variant: "tonal"
            text: "Retry"
            onClicked: panel.controller.reload()
        }
    }

    SettingsTabScroll {
        anchors.fill: parent
        visible: !panel.controller.loading && !panel.controller.hasError
        spacing: 0
        pullToRefresh: true
        onRefreshRequested: panel.controller.reload()

        SettingsCard {
            objectName: "auditDataCard"
            heading: "Data"
            headingStyle: "titleMedium"
            explanation: "Export audit data before purge. Export writes a JSON file under Kestrune support files."
            explanationGap: 12

            Flow {
                Layout.fillWidth: true
                spacing: 8
                KestruneButton {
                    objectName: "auditExport"
                    variant: "tonal"
                    text: "Export"
                    enabled: !panel.controller.busy
                    onClicked: panel.controller.exportLog()
                }
                KestruneButton {
                    objectName: "auditPurge"
                    text: "Purge"
                    enabled: !panel.controller.busy
                    onClicked: panel.controller.requestPurge()
                }
            }
            TextEdit {
                objectName: "lastExport"
                textFormat: TextEdit.PlainText
                Layout.topMargin: 8
                Layout.fillWidth: true
                visible: panel.controller.lastExportPath.length > 0
                readOnly: true
                selectByMouse: true
                wrapMode: Text.WrapAnywhere
                text: "Last export: " + panel.controller.lastExportPath
                font: KestruneTheme.textTheme.bodySmall
                color: panel.scheme.onSurface
            }
        }

        Item { implicitHeight: 16 }

        EmptyState {
            objectName: "noAuditEntries"
            Layout.fillWidth: true
            visible: panel.controller.entries.length === 0
            title: "No audit entries"
            message: "Runtime actions such as alert suppress and priority changes appear here."
            icon: "policy"
        }

        Repeater {
            model: panel.controller.entries
            delegate: KestruneCard {
                required property var modelData
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                title: modelData.title
                child: ColumnLayout {
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        text: modelData.subject
                        font: KestruneTheme.textTheme.bodyMedium
                        color: panel.scheme.onSurface
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: modelData.actor.length > 0
                        textFormat: Text.PlainText
                        text: modelData.actor
                        font: KestruneTheme.textTheme.bodySmall
                        color: panel.scheme.onSurface
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: modelData.time.length > 0
                        textFormat: Text.PlainText
                        text: modelData.time
                        font: KestruneTheme.textTheme.bodySmall
                        color: panel.scheme.onSurfaceVariant
                    }
                }
            }
        }
    }

    KestruneDialog {
        id: purgeDialog
        objectName: "purgeDialog"
        property string before
        title: "Purge audit log"
        actions: [
            KestruneButton { text: "Cancel"; variant: "text"; onClicked: purgeDialog.reject() },
            KestruneButton {
                objectName: "purgeConfirm"
                text: "Purge"
                onClicked: purgeDialog.accept()
            }
        ]
        onAccepted: panel.controller.confirmPurge(before)
    }
}
