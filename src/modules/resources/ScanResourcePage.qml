import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Resources

// Scan a resource and set the thresholds that raise alerts: choose a monitorable resource
// (unless the route names one), let the runtime rescan it, tick metrics, type thresholds and
// save them as monitoring rules.
Item {
    id: page

    property var router
    property var arguments: ({})

    readonly property ScanResourcePageController controller: ScanResourcePageController {
        resourceId: page.arguments && page.arguments.resourceId ? page.arguments.resourceId : ""
    }
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property var inset: KestruneTokens.pagePadding(windowWidth)

    objectName: "scanResourcePage"

    // The controller's own method: Qt drops the call once the controller has gone.
    Component.onCompleted: Qt.callLater(page.controller.start)

    function close() {
        if (!page.router)
            return
        if (page.router.canPop)
            page.router.pop()
        else
            page.router.go("/resources")
    }

    Connections {
        target: page.controller
        function onCloseRequested(saved) { page.close() }
    }

    Column {
        objectName: "scanNotFound"
        x: page.inset.left
        y: page.inset.top
        visible: page.controller.notFound
        spacing: 24
        KestruneIconButton {
            objectName: "scanNotFoundBack"
            iconName: "arrow_back"
            tooltip: "Back to resources"
            onClicked: page.close()
        }
        Text {
            textFormat: Text.PlainText
            text: "Resource not found"
            font: KestruneTheme.textTheme.headlineSmall
            color: KestruneTheme.colorScheme.onSurface
        }
    }

    ColumnLayout {
        x: page.inset.left
        y: page.inset.top
        width: page.width - page.inset.left - page.inset.right
        height: page.height - page.inset.top - page.inset.bottom
        visible: !page.controller.notFound
        spacing: 0

        RowLayout {
            spacing: 8
            KestruneIconButton {
                objectName: "scanBack"
                iconName: "arrow_back"
                tooltip: "Back"
                tooltipSide: "right"
                onClicked: page.controller.back()
            }
            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: page.controller.step === "configureMetrics"
                      ? "Select metrics and set alert thresholds."
                      : "Choose a resource to scan and configure monitoring."
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }
        Item { implicitHeight: 16 }

        KestruneCard {
            objectName: "scanChosenCard"
            Layout.fillWidth: true
            visible: page.controller.step === "configureMetrics" && page.controller.hasChosen
            contentPadding: 16
            RowLayout {
                spacing: 16
                KestruneIcon {
                    name: page.controller.chosenIcon
                    outlined: page.controller.chosenIconOutlined
                    color: KestruneTheme.colorScheme.onSurface
                }
                Column {
                    Layout.fillWidth: true
                    Text {
                        textFormat: Text.PlainText
                        text: page.controller.chosenName
                        font: KestruneTheme.textTheme.titleMedium
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: page.controller.chosenType
                        font: KestruneTheme.textTheme.bodySmall
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                }
            }
        }
        Item {
            implicitHeight: 8
            visible: page.controller.step === "configureMetrics" && page.controller.hasChosen
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            KestruneCircularProgress {
                objectName: "scanBusy"
                anchors.centerIn: parent
                visible: page.controller.busy
                running: visible
            }

            ResourceMonitoringConfigPanel {
                anchors.fill: parent
                visible: !page.controller.busy && page.controller.step === "configureMetrics"
                controller: page.controller
            }

            Text {
                objectName: "scanNoResources"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                width: parent.width
                visible: !page.controller.busy && page.controller.step === "selectResource"
                         && page.controller.resources.length === 0
                text: "No monitorable resources discovered yet. Connect a provider and sync first."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }

            ListView {
                objectName: "scanResourceList"
                anchors.fill: parent
                visible: !page.controller.busy && page.controller.step === "selectResource"
                         && page.controller.resources.length > 0
                clip: true
                model: page.controller.resources
                boundsBehavior: Flickable.StopAtBounds
                delegate: Column {
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    KestruneDivider { width: parent.width; visible: index > 0 }
                    Rectangle {
                        width: parent.width
                        height: 64
                        color: modelData.selected ? KestruneTheme.colorScheme.secondaryContainer
                                                  : "transparent"
                        radius: 8
                        KestruneTapArea {
                            enabled: !page.controller.saving
                            radius: parent.radius
                            ringInset: true
                            onClicked: page.controller.selectResource(modelData.id)
                        }
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 8
                            anchors.rightMargin: 16
                            spacing: 12
                            KestruneRadioButton {
                                objectName: "scanPick_" + modelData.id
                                checked: modelData.selected
                                enabled: !page.controller.saving
                                onClicked: page.controller.selectResource(modelData.id)
                            }
                            Column {
                                Layout.fillWidth: true
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: modelData.name
                                    elide: Text.ElideRight
                                    font: KestruneTheme.textTheme.bodyLarge
                                    color: KestruneTheme.colorScheme.onSurface
                                }
                                Text {
                                    textFormat: Text.PlainText
                                    width: parent.width
                                    text: modelData.subtitle
                                    elide: Text.ElideRight
                                    font: KestruneTheme.textTheme.bodySmall
                                    color: KestruneTheme.colorScheme.onSurfaceVariant
                                }
                            }
                            KestruneIcon {
                                name: modelData.icon
                                outlined: modelData.iconOutlined
                                color: KestruneTheme.colorScheme.onSurfaceVariant
                            }
                        }
                    }
                }
            }
        }

        CopyableErrorMessage {
            objectName: "scanError"
            Layout.fillWidth: true
            Layout.topMargin: 8
            visible: page.controller.hasError
            message: page.controller.error
            minLines: 2
            maxLines: 8
        }

        RowLayout {
            Layout.topMargin: 16
            spacing: 8
            KestruneButton {
                objectName: "scanAgain"
                visible: page.controller.step === "configureMetrics"
                variant: "text"
                text: "Scan again"
                enabled: !page.controller.saving && !page.controller.busy
                onClicked: page.controller.continueToScan()
            }
            Item { Layout.fillWidth: true }
            KestruneButton {
                objectName: "scanCancel"
                variant: "text"
                text: "Cancel"
                enabled: !page.controller.saving
                onClicked: page.controller.cancel()
            }
            KestruneButton {
                objectName: "scanSave"
                visible: page.controller.step === "configureMetrics"
                text: "Save monitoring"
                busy: page.controller.saving
                enabled: !page.controller.saving && !page.controller.busy && page.controller.anyTicked
                onClicked: page.controller.save()
            }
            KestruneButton {
                objectName: "scanStart"
                visible: page.controller.step === "selectResource"
                text: "Scan"
                enabled: !page.controller.saving && !page.controller.busy && page.controller.hasChosen
                onClicked: page.controller.continueToScan()
            }
        }
    }
}
