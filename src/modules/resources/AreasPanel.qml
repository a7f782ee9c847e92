import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Resources

// The Areas tab: a card per area with the health of its resources, and the editor and delete
// dialogs. The grid follows the store, so a change made anywhere shows by itself.
Item {
    id: panel

    property var router
    readonly property AreasPanelController controller: AreasPanelController {}
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property int columns: Math.max(1, Math.min(4, Math.floor(width / 300)))

    objectName: "areasPanel"

    Component.onCompleted: controller.start()

    /// The editor for a new area (the hub's add button and the empty state's button).
    function createArea() {
        editor.edit("", "", "")
    }

    Binding {
        target: panel.controller.model
        property: "mutedColor"
        value: KestruneTheme.colorScheme.onSurfaceVariant
    }

    KestruneCircularProgress {
        objectName: "areasLoading"
        anchors.centerIn: parent
        visible: panel.controller.status === "loading"
    }

    // Made only when a read fails.
    Loader {
        anchors.fill: parent
        active: panel.controller.status === "error"
        sourceComponent: EmptyState {
            objectName: "areasError"
            icon: "error_outline"
            title: "Areas could not be read"
            message: panel.controller.errorText
            isError: true
            action: KestruneButton {
                objectName: "areasRetry"
                text: "Retry"
                iconName: "refresh"
                onClicked: panel.controller.start()
            }
        }
    }

    EmptyState {
        objectName: "areasEmpty"
        anchors.fill: parent
        visible: panel.controller.status === "empty"
        icon: "map"
        title: "No operational areas"
        message: "Group resources into areas like Home, Office, or Infrastructure."
        action: KestruneButton {
            objectName: "createAreaButton"
            text: "Create area"
            onClicked: panel.createArea()
        }
    }

    GridView {
        id: grid
        objectName: "areasGrid"
        // 12 wider than the panel so that the last column's gap falls outside it.
        width: parent.width + 12
        height: parent.height
        visible: panel.controller.status === "data"
        clip: true
        model: panel.controller.model
        cellWidth: width / panel.columns
        cellHeight: 200 + 12
        boundsBehavior: Flickable.StopAtBounds
        footer: Item {
            width: 1
            height: KestruneTokens.listBottomClearance(panel.windowWidth, true)
        }
        T.ScrollBar.vertical: ListScrollBar {}

        delegate: AreaCard {
            required property string areaId
            required property string description
            width: grid.cellWidth - 12
            height: 200
            onOpened: panel.router && panel.router.push("/areas/" + encodeURIComponent(areaId))
            onViewResources: panel.router && panel.router.go(panel.controller.resourcesLocation(areaId))
            onEditRequested: editor.edit(areaId, name, description)
            onDeleteRequested: confirmDelete.ask(areaId)
        }
    }

    // The editor and the delete question are made when first asked for: most visits to the
    // tab open neither, and their fields and buttons cost the page's first frame.
    Loader {
        id: editor
        active: false

        function edit(id, name, description) {
            active = true
            item.edit(id, name, description)
        }

        sourceComponent: KestruneDialog {
            id: editorDialog
            objectName: "areaEditor"
            property string areaId
            title: areaId.length > 0 ? "Edit area" : "Create area"
            width: 420

            function edit(id, name, description) {
                areaId = id
                nameField.text = name
                descriptionField.text = description
                open()
                nameField.forceActiveFocus()
            }
            function save() {
                // A blank name keeps the dialog open, without a message, and the name field
                // takes the keys again (the Save button took the focus when it was clicked).
                if (panel.controller.saveArea(areaId, nameField.text, descriptionField.text))
                    close()
                else
                    nameField.forceActiveFocus()
            }

            KestruneTextField {
                id: nameField
                objectName: "areaNameField"
                Layout.fillWidth: true
                label: "Name"
                onAccepted: editorDialog.save()
            }
            KestruneTextField {
                id: descriptionField
                objectName: "areaDescriptionField"
                Layout.fillWidth: true
                label: "Description"
                onAccepted: editorDialog.save()
            }

            actions: [
                KestruneButton {
                    objectName: "areaEditorCancel"
                    variant: "text"
                    text: "Cancel"
                    onClicked: editorDialog.close()
                },
                KestruneButton {
                    objectName: "areaEditorSave"
                    variant: "text"
                    text: "Save"
                    onClicked: editorDialog.save()
                }
            ]
        }
    }

    Loader {
        id: confirmDelete
        active: false

        function ask(id) {
            active = true
            item.ask(id)
        }

        sourceComponent: KestruneDialog {
            id: deleteDialog
            objectName: "areaDeleteDialog"
            property string areaId
            title: "Delete area?"

            function ask(id) {
                areaId = id
                text = panel.controller.deleteMessage(id)
                open()
            }

            actions: [
                KestruneButton {
                    variant: "text"
                    text: "Cancel"
                    onClicked: deleteDialog.close()
                },
                KestruneButton {
                    objectName: "areaDeleteConfirm"
                    variant: "text"
                    text: "Delete"
                    onClicked: {
                        panel.controller.deleteArea(deleteDialog.areaId)
                        deleteDialog.close()
                    }
                }
            ]
        }
    }
}
