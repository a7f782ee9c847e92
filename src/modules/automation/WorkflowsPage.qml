import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Automation

// The workflows page: the daemon's workflows and automation rules of the active context in
// two tabs, with the rule and workflow editors. State and operations live in the controller.
Item {
    id: page

    property var router
    property var arguments: ({})
    readonly property WorkflowsPageController controller: WorkflowsPageController {}

    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property alias ruleEditor: ruleEditor
    readonly property alias workflowEditor: workflowEditor

    objectName: "workflowsPage"

    Component.onCompleted: {
        const args = page.arguments || {}
        controller.setRoute(args.tab || "", args.fromCamera || "", args.trigger || "",
                            args.trigger !== undefined)
        if ((args.fromCamera || "").length > 0)
            prefillTimer.start()
    }
    // The camera's rule editor opens once the page has been shown.
    Timer {
        id: prefillTimer
        interval: 0
        onTriggered: if (page.visible) page.controller.openCameraPrefill()
    }

    Connections {
        target: page.controller
        function onRuleEditorRequested(fields) { ruleEditor.openWith(fields) }
        function onWorkflowEditorRequested(editor) { workflowEditor.openOn(editor) }
    }

    KestruneScaffold {
        id: scaffold
        anchors.fill: parent
        title: "Workflows"
        hideHeadline: true
        floatingActionButton: page.controller.standalone ? null : fab

        EmptyState {
            objectName: "connectedModeRequired"
            anchors.fill: parent
            visible: page.controller.standalone
            icon: "account_tree"
            title: "Connected mode required"
            message: "Rules and workflows run on Kestrune Runtime. Switch to Connected mode in Settings → Advanced to automate."
            action: KestruneButton {
                objectName: "openSettings"
                text: "Open Settings"
                onClicked: page.router.go("/settings")
            }
        }

        ColumnLayout {
            anchors.fill: parent
            visible: !page.controller.standalone
            spacing: 0

            TabRow {
                objectName: "workflowTabs"
                Layout.fillWidth: true
                tabs: ["Workflows", "Automation"]
                currentIndex: page.controller.currentTab
                onActivated: (index) => page.controller.currentTab = index
            }

            StackLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                currentIndex: page.controller.currentTab

                AutomationListView {
                    objectName: "workflowsTab"
                    controller: page.controller
                    configState: page.controller.configState
                    listState: page.controller.workflowsState
                    listError: page.controller.workflowsError
                    model: page.controller.workflows
                    icon: "account_tree"
                    noRuntimeMessage: "Connect kestruned to manage workflows."
                    emptyTitle: "No workflows"
                    emptyMessage: "Create a workflow with at least one step."
                    failureTitle: "Couldn't load workflows"
                    bottomClearance: KestruneTokens.listBottomClearance(page.windowWidth, true)
                    card: KestruneCard {
                        id: card
                        required property int index
                        required property var model
                        title: model.title
                        width: ListView.view.width
                        objectName: "workflowCard_" + index
                        ColumnLayout {
                            spacing: 12
                            Text {
                                textFormat: Text.PlainText
                                text: card.model.subtitle
                                font: KestruneTheme.textTheme.bodyMedium
                                color: KestruneTheme.colorScheme.onSurfaceVariant
                            }
                            Row {
                                spacing: 8
                                KestruneButton {
                                    objectName: "runWorkflow"
                                    variant: "tonal"
                                    iconName: "play_arrow"
                                    text: "Run"
                                    onClicked: page.controller.runWorkflow(card.index)
                                }
                                KestruneButton {
                                    objectName: "editWorkflow"
                                    variant: "text"
                                    text: "Edit"
                                    onClicked: page.controller.editWorkflow(card.index)
                                }
                            }
                        }
                    }
                }

                AutomationListView {
                    objectName: "rulesTab"
                    controller: page.controller
                    configState: page.controller.configState
                    listState: page.controller.rulesState
                    listError: page.controller.rulesError
                    model: page.controller.rules
                    icon: "rule"
                    noRuntimeMessage: "Connect kestruned to manage automation rules."
                    emptyTitle: "No automation rules"
                    emptyMessage: "Create event-triggered rules with conditions and actions."
                    failureTitle: "Couldn't load automation rules"
                    bottomClearance: KestruneTokens.listBottomClearance(page.windowWidth, true)
                    card: KestruneCard {
                        id: card
                        required property int index
                        required property var model
                        title: model.title
                        width: ListView.view.width
                        objectName: "ruleCard_" + index
                        ColumnLayout {
                            spacing: 12
                            Text {
                                textFormat: Text.PlainText
                                text: card.model.subtitle
                                font: KestruneTheme.textTheme.bodyMedium
                                color: KestruneTheme.colorScheme.onSurfaceVariant
                            }
                            KestruneButton {
                                objectName: "deleteRule"
                                variant: "text"
                                text: "Delete"
                                onClicked: page.controller.deleteRule(card.index)
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: fab
        KestruneAddFab {
            objectName: "addAutomation"
            tooltip: page.controller.currentTab === 0 ? "Add workflow" : "Add rule"
            enabled: !page.controller.busy
            opacity: enabled ? 1 : 0.38
            onPressed: page.controller.addPressed()
        }
    }

    RuleEditorDialog {
        id: ruleEditor
        objectName: "ruleEditor"
        onCreate: (fields) => page.controller.createRule(fields)
    }

    WorkflowEditorDialog {
        id: workflowEditor
        objectName: "workflowEditor"
        onSave: page.controller.saveWorkflow()
    }
}
