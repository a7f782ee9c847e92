import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Resources

// The page of one area: name, description, the roll-up line and its resources, each of which
// can be taken out of the area. Pulling the list down reads it anew.
KestruneScaffold {
    id: page

    property var router
    property var arguments: ({})
    readonly property AreaDetailController controller: AreaDetailController {
        areaId: page.arguments.areaId || ""
    }
    readonly property bool shown: controller.status === "data"

    objectName: "areaDetailPage"
    title: shown ? controller.name : "Area"
    hideHeadline: shown

    Component.onCompleted: controller.load()

    KestruneCircularProgress {
        objectName: "areaLoading"
        anchors.centerIn: parent
        visible: page.controller.status === "loading"
    }

    EmptyState {
        objectName: "areaNotFound"
        anchors.fill: parent
        visible: page.controller.status === "notFound"
        icon: "map"
        title: "Area not found"
        message: "This area may have been deleted."
        action: KestruneButton {
            objectName: "backToAreas"
            text: "Back to Areas"
            onClicked: page.router && page.router.go("/resources?tab=areas")
        }
    }

    EmptyState {
        objectName: "areaError"
        anchors.fill: parent
        visible: page.controller.status === "error"
        icon: "error_outline"
        title: "The area could not be read"
        message: page.controller.errorText
        isError: true
        action: KestruneButton {
            objectName: "areaRetry"
            text: "Retry"
            iconName: "refresh"
            onClicked: page.controller.load()
        }
    }

    ListView {
        id: list
        objectName: "areaResources"
        anchors.fill: parent
        visible: page.shown
        clip: true
        spacing: 8
        model: page.controller.resources
        boundsBehavior: Flickable.DragOverBounds
        onDragEnded: {
            if (contentY - originY < -72)
                page.controller.load()
        }
        T.ScrollBar.vertical: ListScrollBar {}

        header: ColumnLayout {
            width: list.width
            spacing: 0

            KestruneCircularProgress {
                Layout.alignment: Qt.AlignHCenter
                visible: page.controller.loading
                size: 28
                strokeWidth: 2.5
            }
            Text {
                objectName: "areaName"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: page.controller.name
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.headlineSmall
                color: KestruneTheme.colorScheme.onSurface
            }
            Text {
                objectName: "areaDescription"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.topMargin: 8
                visible: page.controller.description.length > 0
                text: page.controller.description
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
            KestruneCard {
                Layout.fillWidth: true
                Layout.topMargin: 16
                title: "Rollup"
                Text {
                    objectName: "areaRollupLine"
                    textFormat: Text.PlainText
                    text: page.controller.rollupLine
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurface
                }
            }
            Text {
                textFormat: Text.PlainText
                Layout.topMargin: 16
                Layout.bottomMargin: 8
                text: "Resources"
                font: KestruneTheme.textTheme.titleMedium
                color: KestruneTheme.colorScheme.onSurface
            }
            Text {
                objectName: "areaNoResources"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                visible: list.count === 0
                text: "No resources assigned. Open a resource and use Areas."
                wrapMode: Text.Wrap
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurfaceVariant
            }
        }

        footer: Item {
            width: 1
            height: KestruneTokens.listBottomClearance(Window.width, false)
        }

        delegate: Rectangle {
            id: row
            required property string resourceId
            required property string name
            required property string type
            required property bool inError

            objectName: "areaResource_" + resourceId
            width: list.width
            height: 64
            radius: 12
            color: KestruneTheme.current.cardColor
            border.width: 1
            border.color: KestruneTheme.current.cardBorderColor

            Rectangle {
                anchors.fill: parent
                radius: row.radius
                color: KestruneTheme.colorScheme.onSurface
                opacity: rowArea.pressed ? 0.10 : rowArea.hovered ? 0.08 : 0
            }
            KestruneTapArea {
                id: rowArea
                radius: row.radius
                ringInset: true
                onClicked: page.router && page.router.push("/resources/" + encodeURIComponent(row.resourceId))
            }

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 4
                spacing: 16

                KestruneIcon {
                    name: row.inError ? "error_outline" : "check_circle"
                    outlined: true
                    color: row.inError ? KestruneTheme.colorScheme.error
                                       : KestruneTheme.colorScheme.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: row.name
                        elide: Text.ElideRight
                        font: KestruneTheme.textTheme.bodyLarge
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: row.type
                        elide: Text.ElideRight
                        font: KestruneTheme.textTheme.bodyMedium
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                }
                KestruneIconButton {
                    objectName: "unassignButton"
                    iconName: "link_off"
                    tooltip: "Unassign"
                    onClicked: page.controller.unassign(row.resourceId)
                }
            }
        }
    }
}
