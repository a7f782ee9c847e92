import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Assistant

// A rendered answer: rich-text blocks and fenced code blocks, each selectable; a right click
// offers Copy. Links open outside only when clicked, and only web and mail addresses.
ColumnLayout {
    id: root

    required property AiAssistantPageController controller
    spacing: 12

    Repeater {
        model: root.controller.answerBlocks
        delegate: Loader {
            required property var modelData
            Layout.fillWidth: true
            sourceComponent: modelData.code ? codeBlock : modelData.plain ? plainBlock : textBlock

            Component {
                id: textBlock
                AnswerText {
                    objectName: "answerText"
                    width: parent ? parent.width : 0
                    textFormat: TextEdit.RichText
                    text: modelData.content
                    font: KestruneTheme.textTheme.bodyMedium
                    onLinkActivated: (link) => root.controller.openLink(link)
                }
            }
            // The part of a very long answer past what is rendered as Markdown, in pieces
            // laid out one at a time between frames: one layout of all of it would hold the
            // window up for a second or more.
            Component {
                id: plainBlock
                Column {
                    id: plainPart
                    readonly property string whole: modelData.content
                    width: parent ? parent.width : 0
                    Repeater {
                        model: modelData.pieces
                        delegate: Loader {
                            required property string modelData
                            width: parent ? parent.width : 0
                            asynchronous: true
                            sourceComponent: AnswerText {
                                objectName: "answerPlain"
                                width: parent ? parent.width : 0
                                textFormat: TextEdit.PlainText
                                wrapMode: TextEdit.Wrap
                                text: modelData
                                wholeText: plainPart.whole
                                font: KestruneTheme.textTheme.bodyMedium
                            }
                        }
                    }
                }
            }
            Component {
                id: codeBlock
                Rectangle {
                    objectName: "answerCode"
                    width: parent ? parent.width : 0
                    implicitHeight: code.implicitHeight + 24
                    radius: 8
                    color: KestruneTheme.colorScheme.surfaceContainerHighest
                    AnswerText {
                        id: code
                        x: 12
                        y: 12
                        width: parent.width - 24
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAnywhere
                        text: modelData.content
                        font.family: "monospace"
                        font.pixelSize: KestruneTheme.textTheme.bodySmall.pixelSize
                    }
                }
            }
        }
    }
}
