import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Settings

// The create-share sheet: a modal sheet at the bottom of the window. finished(true) when a
// share was created, finished(false) when the sheet was dismissed.
// A Loader creates it; the sheet opens at once.
Item {
    id: root

    required property SharesPanelController panelController
    signal finished(bool created)

    T.Popup {
        id: sheet

        readonly property CreateShareController controller: CreateShareController {
            panel: root.panelController
            onCreated: { sheet.created = true; sheet.close() }
        }
        property bool created: false
        readonly property var scheme: KestruneTheme.colorScheme

        objectName: "createShareSheet"
        parent: T.Overlay.overlay
        modal: true
        // Escape reaches a popup only through its focus.
        focus: true
        readonly property KestrunePopupFocus focusGuide: KestrunePopupFocus { popup: sheet }
        // The fields show once the targets are read, after the sheet opened.
        readonly property bool fieldsShown: !controller.loadingTargets
        onFieldsShownChanged: if (fieldsShown) Qt.callLater(focusGuide.placeLateFocus)
        // A dismissed sheet creates nothing, and a request already sent cannot be taken back:
        // while it runs the sheet stays, and closes by itself once the share exists.
        closePolicy: controller.submitting ? T.Popup.NoAutoClose
                                           : T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        // A template popup has no size of its own: the content gives it, the window bounds it.
        implicitWidth: 640
        implicitHeight: topPadding + bottomPadding + (contentItem ? contentItem.implicitHeight : 0)
        width: parent ? Math.min(parent.width, implicitWidth) : implicitWidth
        height: parent ? Math.min(parent.height, implicitHeight) : implicitHeight
        x: parent ? Math.round((parent.width - width) / 2) : 0
        y: parent ? parent.height - height : 0
        topPadding: 0
        leftPadding: 24
        rightPadding: 24
        bottomPadding: 24
        Component.onCompleted: open()
        onClosed: root.finished(created)

        T.Overlay.modal: Rectangle {
            color: Qt.rgba(sheet.scheme.scrim.r, sheet.scheme.scrim.g, sheet.scheme.scrim.b, 0.32)
        }
        background: Rectangle {
            color: sheet.scheme.surfaceContainerLow
            radius: 28
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: parent.radius
                color: parent.color
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 22
                width: 32
                height: 4
                radius: 2
                color: sheet.scheme.onSurfaceVariant
                opacity: 0.4
            }
        }

        contentItem: ColumnLayout {
            objectName: "createShareContent"
            spacing: 0
            Item { implicitHeight: 48 }
            Text {
                textFormat: Text.PlainText
                text: "Share access"
                font: KestruneTheme.textTheme.titleLarge
                color: sheet.scheme.onSurface
            }
            Text {
                textFormat: Text.PlainText
                Layout.topMargin: 8
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "Choose a local user and what they can access."
                font: KestruneTheme.textTheme.bodyMedium
                color: sheet.scheme.onSurfaceVariant
            }
            KestruneCircularProgress {
                Layout.topMargin: 20
                Layout.alignment: Qt.AlignHCenter
                visible: sheet.controller.loadingTargets
                running: visible
            }
            ColumnLayout {
                Layout.topMargin: 20
                Layout.fillWidth: true
                visible: !sheet.controller.loadingTargets
                spacing: 0
                SettingsDropDown {
                    objectName: "granteeField"
                    Layout.fillWidth: true
                    visible: sheet.controller.granteeLabels.length > 0
                    label: "Share with"
                    items: sheet.controller.granteeLabels
                    currentIndex: sheet.controller.granteeIndex
                    enabled: !sheet.controller.submitting
                    onChosen: (index) => sheet.controller.granteeIndex = index
                }
                Text {
                    objectName: "noGrantees"
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    visible: sheet.controller.granteeLabels.length === 0
                    wrapMode: Text.Wrap
                    text: "Add another local user on this device before sharing."
                    font: KestruneTheme.textTheme.bodyMedium
                    color: sheet.scheme.onSurface
                }
                SettingsDropDown {
                    objectName: "targetField"
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    visible: sheet.controller.targetLabels.length > 0
                    label: "Target"
                    items: sheet.controller.targetLabels
                    currentIndex: sheet.controller.targetIndex
                    enabled: !sheet.controller.submitting
                    onChosen: (index) => sheet.controller.targetIndex = index
                }
                Text {
                    objectName: "noTargets"
                    textFormat: Text.PlainText
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    visible: sheet.controller.targetLabels.length === 0
                    wrapMode: Text.Wrap
                    text: "No owned providers or resources are available to share."
                    font: KestruneTheme.textTheme.bodyMedium
                    color: sheet.scheme.onSurface
                }
                SettingsDropDown {
                    objectName: "permissionField"
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    label: "Permission"
                    items: ["Read", "Write", "Admin"]
                    currentIndex: sheet.controller.permissionIndex
                    enabled: !sheet.controller.submitting
                    onChosen: (index) => sheet.controller.permissionIndex = index
                }
                Text {
                    textFormat: Text.PlainText
                    Layout.topMargin: 8
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Read: view only. Write: control devices. Admin: full access to the shared item."
                    font: KestruneTheme.textTheme.bodySmall
                    color: sheet.scheme.onSurfaceVariant
                }
            }
            CopyableErrorMessage {
                objectName: "createShareError"
                Layout.topMargin: 12
                Layout.fillWidth: true
                visible: sheet.controller.error.length > 0
                message: sheet.controller.error
                minLines: 2
                maxLines: 8
            }
            KestruneButton {
                objectName: "createShare"
                Layout.topMargin: 20
                Layout.fillWidth: true
                text: "Create share"
                busy: sheet.controller.submitting
                enabled: sheet.controller.canSubmit
                onClicked: sheet.controller.submit()
            }
        }
    }
}
