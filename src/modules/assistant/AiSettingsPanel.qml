import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.Assistant

// The settings page's AI tab: which assistant backends answer, and the device-wide Ollama and
// cloud settings. Unsaved edits are lost when the panel goes.
Item {
    id: panel

    readonly property AiSettingsPanelController controller: AiSettingsPanelController {}
    readonly property real windowWidth: Window.width > 0 ? Window.width : width
    readonly property real gutter: KestruneTokens.pageGutter(windowWidth)
    readonly property var providers: [
        {text: "OpenAI", value: "openai"},
        {text: "Anthropic", value: "anthropic"},
        {text: "OpenRouter", value: "openrouter"}
    ]

    objectName: "aiSettingsPanel"

    function providerText(value) {
        for (const p of providers) {
            if (p.value === value)
                return p.text
        }
        return ""
    }

    KestruneCircularProgress {
        objectName: "aiSettingsLoading"
        anchors.centerIn: parent
        visible: panel.controller.loading
        running: visible
    }

    Flickable {
        id: list
        anchors.fill: parent
        visible: !panel.controller.loading
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * panel.gutter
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

        ColumnLayout {
            id: column
            x: panel.gutter
            y: panel.gutter
            width: list.width - 2 * panel.gutter
            spacing: 0

            Text {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: "AI routing prefers on-device models (Apple Foundation Models / Android AICore) when available, then Ollama/LAN, then BYO cloud keys. Kestrune does not ship SLM weights. Cloud BYO keys leave the device when used."
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurface
            }

            Text {
                textFormat: Text.PlainText
                Layout.topMargin: 16
                text: "Availability"
                font: KestruneTheme.textTheme.titleMedium
                color: KestruneTheme.colorScheme.onSurface
            }

            Repeater {
                model: panel.controller.availability
                delegate: Item {
                    required property var modelData
                    objectName: "availability_" + modelData.name
                    readonly property bool available: modelData.available
                    Layout.fillWidth: true
                    implicitHeight: 48
                    Text {
                        textFormat: Text.PlainText
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.name
                        font: KestruneTheme.textTheme.bodyLarge
                        color: KestruneTheme.colorScheme.onSurface
                    }
                    KestruneIcon {
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.available ? "check_circle" : "cancel"
                        outlined: true
                        color: modelData.available ? KestruneTheme.colorScheme.primary
                                                   : KestruneTheme.colorScheme.onSurfaceVariant
                    }
                }
            }

            KestruneDivider {
                Layout.fillWidth: true
                Layout.topMargin: 16
                Layout.bottomMargin: 15
            }

            Text {
                textFormat: Text.PlainText
                text: "Ollama / LAN"
                font: KestruneTheme.textTheme.titleMedium
                color: KestruneTheme.colorScheme.onSurface
            }
            KestruneTextField {
                objectName: "ollamaBaseUrl"
                Layout.topMargin: 16
                Layout.fillWidth: true
                label: "Base URL"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                text: panel.controller.ollamaBaseUrl
                onTextEdited: panel.controller.ollamaBaseUrl = text
            }
            KestruneTextField {
                objectName: "ollamaModel"
                Layout.topMargin: 8
                Layout.fillWidth: true
                label: "Model"
                text: panel.controller.ollamaModel
                onTextEdited: panel.controller.ollamaModel = text
            }

            Text {
                textFormat: Text.PlainText
                Layout.topMargin: 16
                text: "BYO cloud"
                font: KestruneTheme.textTheme.titleMedium
                color: KestruneTheme.colorScheme.onSurface
            }
            KestruneTextField {
                id: providerField
                objectName: "byoProvider"
                Layout.topMargin: 16
                Layout.fillWidth: true
                label: "Provider"
                readOnly: true
                text: panel.providerText(panel.controller.byoProvider)
                trailingIconName: "arrow_drop_down"
                onReleased: providerMenu.popup(providerField, 0, providerField.boxHeight)
                onTrailingIconClicked: providerMenu.popup(providerField, 0, providerField.boxHeight)

                KestruneMenu {
                    id: providerMenu
                    objectName: "providerMenu"
                    Repeater {
                        model: panel.providers
                        delegate: KestruneMenuItem {
                            required property var modelData
                            objectName: "provider_" + modelData.value
                            text: modelData.text
                            choice: true
                            selected: panel.controller.byoProvider === modelData.value
                            onTriggered: panel.controller.byoProvider = modelData.value || "openai"
                        }
                    }
                }
            }
            KestruneTextField {
                objectName: "byoApiKey"
                Layout.topMargin: 8
                Layout.fillWidth: true
                label: "API key"
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                                  | Qt.ImhNoAutoUppercase | Qt.ImhHiddenText
                text: panel.controller.byoApiKey
                onTextEdited: panel.controller.byoApiKey = text
            }
            KestruneTextField {
                objectName: "byoModel"
                Layout.topMargin: 8
                Layout.fillWidth: true
                label: "Model (optional)"
                text: panel.controller.byoModel
                onTextEdited: panel.controller.byoModel = text
            }
            KestruneTextField {
                objectName: "byoBaseUrl"
                Layout.topMargin: 8
                Layout.fillWidth: true
                label: "Base URL override (optional)"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                text: panel.controller.byoBaseUrl
                onTextEdited: panel.controller.byoBaseUrl = text
            }

            KestruneButton {
                objectName: "saveAiSettings"
                Layout.topMargin: 16
                text: panel.controller.saving ? "Saving…" : "Save"
                enabled: !panel.controller.saving
                onClicked: panel.controller.startSave()
            }

            Text {
                objectName: "aiSettingsStatus"
                textFormat: Text.PlainText
                Layout.topMargin: 8
                visible: panel.controller.status.length > 0
                text: panel.controller.status
                font: KestruneTheme.textTheme.bodyMedium
                color: KestruneTheme.colorScheme.onSurface
            }

            CopyableErrorMessage {
                objectName: "aiSettingsError"
                Layout.topMargin: 8
                Layout.fillWidth: true
                visible: panel.controller.error.length > 0
                message: panel.controller.error
                minLines: 1
            }
        }
    }
}
