import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Assistant

// "/assistant": ask one operations question, or for one automation rule, answered through
// the shared router with a redacted summary of the store.
KestruneScaffold {
    id: page

    property var router
    property var arguments: ({})
    readonly property AiAssistantPageController controller: AiAssistantPageController {}

    objectName: "aiAssistantPage"
    title: "Assistant"
    hideHeadline: true

    Flickable {
        id: list
        objectName: "assistantScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: card.implicitHeight + 8
        boundsBehavior: Flickable.StopAtBounds
        clip: true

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

        KestruneCard {
            id: card
            objectName: "assistantCard"
            width: list.width
            contentPadding: 20

            ColumnLayout {
                spacing: 0

                QuestionField {
                    objectName: "questionField"
                    Layout.fillWidth: true
                    placeholderText: "Ask Kestrune"
                    text: page.controller.question
                    onTextEdited: page.controller.question = text
                }

                RowLayout {
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    spacing: 8
                    KestruneButton {
                        objectName: "suggestWorkflow"
                        variant: "outlined"
                        text: "Suggest Workflow"
                        iconName: "auto_awesome"
                        enabled: !page.controller.running
                        onClicked: page.controller.start("suggest_workflow")
                    }
                    Item { Layout.fillWidth: true }
                    KestruneButton {
                        objectName: "submitQuestion"
                        text: "Submit Question"
                        iconName: "send"
                        enabled: !page.controller.running
                        onClicked: page.controller.start("query")
                    }
                }

                KestruneLinearProgress {
                    objectName: "assistantProgress"
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    visible: page.controller.running
                }

                Text {
                    objectName: "backendLabel"
                    textFormat: Text.PlainText
                    Layout.topMargin: 8
                    Layout.fillWidth: true
                    visible: page.controller.backendLabel.length > 0
                    text: "Via " + page.controller.backendLabel
                    font: KestruneTheme.textTheme.labelSmall
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                    elide: Text.ElideRight
                }

                CopyableErrorMessage {
                    objectName: "assistantError"
                    Layout.topMargin: 12
                    Layout.fillWidth: true
                    visible: page.controller.error.length > 0
                    message: page.controller.error
                    minLines: 1
                }

                AnswerView {
                    objectName: "answerView"
                    Layout.topMargin: 16
                    Layout.fillWidth: true
                    visible: page.controller.hasAnswer
                    controller: page.controller
                    viewport: list
                }
            }
        }
    }
}
