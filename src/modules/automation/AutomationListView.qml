import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Automation

// One tab of the workflows page: the connection guard, then the list's loading, error, empty
// and data looks. `card` is the delegate of a listed item.
Item {
    id: root

    property WorkflowsPageController controller
    property string configState
    property string listState
    property string listError
    property var model
    property string icon
    property string noRuntimeMessage
    property string emptyTitle
    property string emptyMessage
    property string failureTitle
    property Component card
    property real bottomClearance: 0

    KestruneCircularProgress {
        anchors.centerIn: parent
        visible: root.configState === "loading"
                 || (root.configState === "ready" && root.listState === "loading")
        running: visible
    }
    EmptyState {
        anchors.fill: parent
        visible: root.configState === "error"
        isError: true
        icon: "error_outline"
        title: "Connection settings unavailable"
        message: root.controller.configError
        action: KestruneButton { text: "Retry"; iconName: "refresh"; onClicked: root.controller.reload() }
    }
    EmptyState {
        objectName: "runtimeRequired"
        anchors.fill: parent
        visible: root.configState === "unconfigured"
        icon: root.icon
        title: "Runtime required"
        message: root.noRuntimeMessage
    }
    EmptyState {
        anchors.fill: parent
        visible: root.configState === "ready" && root.listState === "error"
        isError: true
        icon: "error_outline"
        title: root.failureTitle
        message: root.listError
        action: KestruneButton { text: "Retry"; iconName: "refresh"; onClicked: root.controller.reload() }
    }
    EmptyState {
        objectName: "listEmpty"
        anchors.fill: parent
        visible: root.configState === "ready" && root.listState === "empty"
        icon: root.icon
        title: root.emptyTitle
        message: root.emptyMessage
    }
    ListView {
        id: list
        objectName: "automationList"
        anchors.fill: parent
        visible: root.configState === "ready" && root.listState === "data"
        clip: true
        spacing: 8
        topMargin: 8
        model: root.model
        delegate: root.card
        boundsBehavior: Flickable.StopAtBounds
        footer: Item { width: 1; height: root.bottomClearance }
        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            policy: T.ScrollBar.AsNeeded
            implicitWidth: 6
            contentItem: Rectangle {
                radius: 3
                color: KestruneTheme.colorScheme.outline
                opacity: scrollBar.active ? 0.8 : 0
            }
        }
    }
}
