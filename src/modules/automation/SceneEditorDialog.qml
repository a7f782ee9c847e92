import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Automation

// The scene editor over a SceneEditorModel: name, description, area, then one card per step
// (resource, action, remove) and "Add step".
EditorDialog {
    id: dialog

    property SceneEditorModel editor
    signal save()

    title: editor ? editor.title : ""
    implicitWidth: 480
    width: Math.min(480, parent ? parent.width - 48 : 480)
    initialFocusItem: nameField

    function openOn(model) {
        editor = model
        nameField.text = model.name
        descriptionField.text = model.description
        open()
    }

    KestruneTextField {
        id: nameField
        objectName: "sceneName"
        width: dialog.availableWidth
        label: "Name"
        onTextEdited: if (dialog.editor) dialog.editor.name = text
    }
    KestruneTextField {
        id: descriptionField
        objectName: "sceneDescription"
        width: dialog.availableWidth
        label: "Description"
        onTextEdited: if (dialog.editor) dialog.editor.description = text
    }
    AutomationDropdown {
        objectName: "sceneArea"
        width: dialog.availableWidth
        label: "Area (optional)"
        model: dialog.editor ? dialog.editor.areaNames : []
        currentIndex: dialog.editor ? dialog.editor.areaIndex : 0
        onActivated: (i) => dialog.editor.setAreaIndex(i)
    }
    Text {
        textFormat: Text.PlainText
        text: "Steps"
        font: KestruneTheme.textTheme.titleSmall
        color: KestruneTheme.colorScheme.onSurface
    }

    Repeater {
        id: steps
        model: dialog.editor
        delegate: Rectangle {
            id: stepCard
            required property int index
            required property int resourceIndex
            required property string action
            required property string fieldKey
            objectName: "sceneStep_" + index
            width: dialog.availableWidth
            height: stepColumn.implicitHeight + 24
            radius: 12
            color: KestruneTheme.colorScheme.surfaceContainerLow
            border.width: 1
            border.color: KestruneTheme.colorScheme.outlineVariant

            // A new resource or position shows the step's action afresh.
            onFieldKeyChanged: Qt.callLater(() => actionField.text = stepCard.action)

            RowLayout {
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8
                Column {
                    id: stepColumn
                    Layout.fillWidth: true
                    spacing: 12
                    AutomationDropdown {
                        objectName: "stepResource"
                        width: parent.width
                        label: "Resource"
                        model: dialog.editor ? dialog.editor.resourceLabels : []
                        currentIndex: stepCard.resourceIndex
                        onActivated: (i) => dialog.editor.setResource(stepCard.index, i)
                    }
                    KestruneTextField {
                        id: actionField
                        objectName: "stepAction"
                        width: parent.width
                        label: "Action"
                        placeholderText: "switch.on / scene.activate / …"
                        text: stepCard.action
                        onTextEdited: dialog.editor.setAction(stepCard.index, text)
                    }
                }
                KestruneIconButton {
                    objectName: "removeStep"
                    Layout.alignment: Qt.AlignTop
                    iconName: "delete"
                    iconOutlined: true
                    tooltip: "Remove step"
                    onClicked: {
                        // Taken before the removal ends this step's context.
                        const at = stepCard.index
                        const byKeys = visualFocus
                        const frame = dialog
                        const list = steps
                        const fallback = addStep
                        frame.editor.removeStep(at)
                        frame.focusAfterRemoval(list, at, fallback, byKeys)
                    }
                }
            }
        }
    }

    KestruneButton {
        id: addStep
        objectName: "addSceneStep"
        variant: "text"
        iconName: "add"
        text: "Add step"
        onClicked: {
            dialog.editor.addStep()
            dialog.reveal(steps.itemAt(steps.count - 1))
        }
    }

    actions: [
        KestruneButton {
            objectName: "sceneCancel"
            variant: "text"
            text: "Cancel"
            onClicked: dialog.reject()
        },
        KestruneButton {
            objectName: "sceneSave"
            text: "Save"
            onClicked: {
                if (dialog.confirm())
                    dialog.save()
            }
        }
    ]
}
