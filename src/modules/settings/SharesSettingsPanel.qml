import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Settings

// The Sharing tab: grants made and received on the daemon, revoke, and the create sheet.
Item {
    id: panel

    readonly property SharesPanelController controller: SharesPanelController {}
    readonly property var scheme: KestruneTheme.colorScheme
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)

    objectName: "sharesSettingsPanel"

    Connections {
        target: panel.controller
        function onRevokeConfirmationRequested(grantId, text) {
            revokeDialog.grantId = grantId
            revokeDialog.text = text
            revokeDialog.open()
        }
        function onCreateSheetRequested() { sheetLoader.active = true }
    }

    KestruneCircularProgress {
        objectName: "sharesLoading"
        anchors.centerIn: parent
        visible: panel.controller.loading
        running: visible
    }

    ColumnLayout {
        objectName: "sharesError"
        anchors.centerIn: parent
        width: Math.min(560, panel.width - 2 * panel.gutter)
        visible: !panel.controller.loading && panel.controller.hasError
        spacing: 0
        Text {
            textFormat: Text.PlainText
            text: "Could not load shares"
            font: KestruneTheme.textTheme.titleMedium
            color: panel.scheme.onSurface
        }
        CopyableErrorMessage {
            objectName: "sharesErrorMessage"
            Layout.topMargin: 8
            Layout.fillWidth: true
            message: panel.controller.error
            minLines: 2
            maxLines: 8
        }
        KestruneButton {
            objectName: "sharesRetry"
            Layout.topMargin: 16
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
            heading: "Sharing"
            explanation: "Grant other local users access to specific providers or resources. Nothing is shared unless you create a grant here."
            KestruneButton {
                objectName: "shareAccess"
                iconName: "person_add"
                text: "Share access"
                onClicked: panel.controller.openCreateShare()
            }
        }

        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 16
            text: "Shared by you"
            font: KestruneTheme.textTheme.titleMedium
            color: panel.scheme.onSurface
        }
        ShareRow {
            objectName: "noOutgoing"
            Layout.topMargin: 8
            visible: panel.controller.outgoing.length === 0
            icon: "lock"
            iconColor: panel.scheme.outline
            title: "No outgoing shares"
            subtitle: "Your providers and resources are private by default."
        }
        ColumnLayout {
            Layout.topMargin: 8
            Layout.fillWidth: true
            visible: panel.controller.outgoing.length > 0
            spacing: 0
            Repeater {
                model: panel.controller.outgoing
                delegate: ShareRow {
                    required property var modelData
                    objectName: "outgoing_" + modelData.id
                    icon: modelData.icon
                    iconColor: panel.scheme.primary
                    title: modelData.title
                    subtitle: modelData.subtitle
                    actionIcon: "link_off"
                    actionTooltip: "Revoke"
                    onAction: panel.controller.requestRevoke(modelData.id)
                }
            }
        }

        Text {
            textFormat: Text.PlainText
            Layout.topMargin: 24
            text: "Shared with you"
            font: KestruneTheme.textTheme.titleMedium
            color: panel.scheme.onSurface
        }
        ShareRow {
            objectName: "noIncoming"
            Layout.topMargin: 8
            visible: panel.controller.incoming.length === 0
            icon: "inbox"
            iconColor: panel.scheme.outline
            title: "No incoming shares"
            subtitle: "Other users can grant you access explicitly."
        }
        ColumnLayout {
            Layout.topMargin: 8
            Layout.fillWidth: true
            visible: panel.controller.incoming.length > 0
            spacing: 0
            Repeater {
                model: panel.controller.incoming
                delegate: ShareRow {
                    required property var modelData
                    objectName: "incoming_" + modelData.id
                    icon: "group"
                    iconColor: panel.scheme.tertiary
                    title: modelData.title
                    subtitle: modelData.subtitle
                }
            }
        }
    }

    KestruneDialog {
        id: revokeDialog
        objectName: "revokeDialog"
        property string grantId
        title: "Revoke share?"
        actions: [
            KestruneButton { text: "Cancel"; variant: "text"; onClicked: revokeDialog.reject() },
            KestruneButton {
                objectName: "revokeConfirm"
                text: "Revoke"
                onClicked: revokeDialog.accept()
            }
        ]
        onAccepted: panel.controller.confirmRevoke(grantId)
    }

    Loader {
        id: sheetLoader
        objectName: "createShareSheetLoader"
        active: false
        sourceComponent: CreateShareSheet {
            panelController: panel.controller
            // Released after the sheet's own close has run.
            onFinished: (created) => Qt.callLater(() => {
                sheetLoader.active = false
                if (created)
                    panel.controller.reload()
            })
        }
    }
}
