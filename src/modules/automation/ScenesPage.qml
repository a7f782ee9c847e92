import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Automation

// The scenes page: the user's scenes of the active context, each activated step by step,
// edited in the scene editor or deleted after a confirmation.
Item {
    id: page

    property var router
    property var arguments: ({})
    readonly property ScenesPageController controller: ScenesPageController {}

    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property alias sceneEditor: sceneEditor
    readonly property alias deleteDialog: deleteDialog

    objectName: "scenesPage"

    Connections {
        target: page.controller
        function onSceneEditorRequested(editor) { sceneEditor.openOn(editor) }
    }

    KestruneScaffold {
        anchors.fill: parent
        title: "Scenes"
        hideHeadline: true
        floatingActionButton: Component {
            KestruneAddFab {
                objectName: "addScene"
                tooltip: "Add scene"
                onPressed: page.controller.editScene("")
            }
        }

        KestruneCircularProgress {
            anchors.centerIn: parent
            visible: page.controller.status === "loading"
            running: visible
        }
        EmptyState {
            anchors.fill: parent
            visible: page.controller.status === "error"
            isError: true
            icon: "error_outline"
            title: "Couldn't read your scenes"
            message: page.controller.errorText
            action: KestruneButton { text: "Retry"; iconName: "refresh"; onClicked: page.controller.retry() }
        }
        EmptyState {
            objectName: "scenesEmpty"
            anchors.fill: parent
            visible: page.controller.status === "empty"
            icon: "theater_comedy"
            title: "No scenes"
            message: "Create a scene to activate a sequence of resource actions. Areas stay for grouping — scenes are for one-tap activate."
            action: KestruneButton {
                objectName: "createScene"
                text: "Create scene"
                onClicked: page.controller.editScene("")
            }
        }

        ListView {
            id: list
            objectName: "scenesList"
            anchors.fill: parent
            visible: page.controller.status === "data"
            clip: true
            spacing: 8
            model: page.controller.scenes
            boundsBehavior: Flickable.StopAtBounds
            footer: Item {
                width: 1
                height: KestruneTokens.listBottomClearance(page.windowWidth, true)
            }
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

            delegate: KestruneCard {
                id: card
                required property int index
                required property var model
                objectName: "sceneCard_" + index
                width: ListView.view.width
                title: model.name

                ColumnLayout {
                    spacing: 4
                    Text {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        visible: card.model.description.length > 0
                        text: card.model.description
                        wrapMode: Text.Wrap
                        font: KestruneTheme.textTheme.bodyMedium
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    Text {
                        textFormat: Text.PlainText
                        text: card.model.stepsText
                        font: KestruneTheme.textTheme.bodyMedium
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                    Text {
                        textFormat: Text.PlainText
                        visible: card.model.areaText.length > 0
                        text: card.model.areaText
                        font: KestruneTheme.textTheme.bodyMedium
                        color: KestruneTheme.colorScheme.onSurfaceVariant
                    }
                    Row {
                        Layout.topMargin: 8
                        spacing: 8
                        KestruneButton {
                            objectName: "activateScene"
                            variant: "tonal"
                            iconName: "play_arrow"
                            text: "Activate"
                            busy: card.model.activating
                            enabled: !card.model.activating
                            onClicked: page.controller.activate(card.model.sceneId)
                        }
                        KestruneButton {
                            objectName: "editScene"
                            variant: "text"
                            text: "Edit"
                            onClicked: page.controller.editScene(card.model.sceneId)
                        }
                        KestruneButton {
                            objectName: "deleteScene"
                            variant: "text"
                            text: "Delete"
                            onClicked: deleteDialog.ask(card.model.sceneId, card.model.name)
                        }
                    }
                }
            }
        }
    }

    KestruneDialog {
        id: deleteDialog
        objectName: "deleteSceneDialog"
        property string sceneId
        property string sceneName
        function ask(id, name) {
            sceneId = id
            sceneName = name
            open()
        }
        title: "Delete scene?"
        text: "Delete \u201C" + sceneName + "\u201D?"
        actions: [
            KestruneButton {
                variant: "text"
                text: "Cancel"
                onClicked: deleteDialog.reject()
            },
            KestruneButton {
                objectName: "confirmDeleteScene"
                text: "Delete"
                onClicked: {
                    if (deleteDialog.confirm())
                        page.controller.deleteScene(deleteDialog.sceneId)
                }
            }
        ]
    }

    SceneEditorDialog {
        id: sceneEditor
        objectName: "sceneEditor"
        onSave: page.controller.saveScene()
    }
}
