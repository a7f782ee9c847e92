import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Automation

// The workflow editor over a WorkflowEditorModel: the name and one card per step (kind list,
// the kind's fields, remove), "Add step", and "Save", which closes only when the name is not
// blank and a step is left.
EditorDialog {
    id: dialog

    property WorkflowEditorModel editor
    signal save()

    title: editor ? editor.title : ""
    implicitWidth: 480
    width: Math.min(480, parent ? parent.width - 48 : 480)
    initialFocusItem: nameField

    function openOn(model) {
        editor = model
        nameField.text = model.name
        open()
    }

    KestruneTextField {
        id: nameField
        objectName: "workflowName"
        width: dialog.availableWidth
        label: "Name"
        onTextEdited: if (dialog.editor) dialog.editor.name = text
    }

    Repeater {
        id: steps
        model: dialog.editor
        delegate: Rectangle {
            id: stepCard
            required property int index
            required property int kind
            required property string resourceId
            required property string action
            required property string delaySeconds
            objectName: "workflowStep_" + index
            width: dialog.availableWidth
            height: stepColumn.implicitHeight + 24
            radius: 12
            color: KestruneTheme.colorScheme.surfaceContainerLow
            border.width: 1
            border.color: KestruneTheme.colorScheme.outlineVariant

            Column {
                id: stepColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 12

                RowLayout {
                    width: parent.width
                    AutomationDropdown {
                        objectName: "stepType"
                        Layout.fillWidth: true
                        label: "Step type"
                        model: dialog.editor ? dialog.editor.kinds : []
                        currentIndex: stepCard.kind
                        onActivated: (i) => dialog.editor.setKind(stepCard.index, i)
                    }
                    KestruneIconButton {
                        objectName: "removeStep"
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
                KestruneTextField {
                    objectName: "stepResource"
                    visible: stepCard.kind === 0
                    width: parent.width
                    label: "Resource ID"
                    text: stepCard.resourceId
                    onTextEdited: dialog.editor.setText(stepCard.index, "resource_id", text)
                }
                KestruneTextField {
                    objectName: "stepAction"
                    visible: stepCard.kind === 0
                    width: parent.width
                    label: "Action"
                    text: stepCard.action
                    onTextEdited: dialog.editor.setText(stepCard.index, "action", text)
                }
                KestruneTextField {
                    objectName: "stepDelay"
                    visible: stepCard.kind === 1
                    width: parent.width
                    label: "Delay seconds"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: stepCard.delaySeconds
                    onTextEdited: dialog.editor.setDelay(stepCard.index, text)
                }
                Text {
                    textFormat: Text.PlainText
                    visible: stepCard.kind === 2
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Branch when severity == critical → then action"
                    font: KestruneTheme.textTheme.bodySmall
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
            }
        }
    }

    KestruneButton {
        id: addStep
        objectName: "addWorkflowStep"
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
            objectName: "workflowCancel"
            variant: "text"
            text: "Cancel"
            onClicked: dialog.reject()
        },
        KestruneButton {
            objectName: "workflowSave"
            text: "Save"
            onClicked: {
                // A blank name or no step keeps the dialog open.
                if (!dialog.editor || !dialog.editor.canSave())
                    return
                if (dialog.confirm())
                    dialog.save()
            }
        }
    ]
}
