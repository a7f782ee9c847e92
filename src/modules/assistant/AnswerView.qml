import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Assistant

// A rendered answer: rich-text blocks and fenced code blocks, each selectable; a right click
// offers Copy. Links open outside only when clicked, and only web and mail addresses.
ColumnLayout {
    id: root

    required property AiAssistantPageController controller
    // The view this answer scrolls in: only the part of a long answer near it is made.
    property Flickable viewport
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
            // The part of a very long answer past what is rendered as Markdown, in pieces. Only
            // the pieces near the page's viewport exist as text items; the others keep their
            // place at the height they last had at this width, else an estimate. Text for every
            // glyph of such an answer made each frame wait for seconds, and a narrower window
            // laid all of it out again.
            Component {
                id: plainBlock
                Column {
                    id: plainPart
                    readonly property string whole: modelData.content
                    // The viewport's top in this column's coordinates, as last seen.
                    property real viewTop: 0

                    // Makes the pieces within a view's height of the viewport and drops those
                    // beyond three, so that a piece's own height never toggles it.
                    function refresh() {
                        const view = root.viewport
                        if (!view || !plainPart.Window.window)
                            return
                        const top = plainPart.mapFromItem(view, 0, 0).y
                        const bottom = top + view.height
                        const margin = Math.max(400, view.height)
                        viewTop = top
                        for (let i = 0; i < pieces.count; ++i) {
                            const slot = pieces.itemAt(i)
                            if (!slot)
                                continue
                            if (slot.y + slot.height >= top - margin && slot.y <= bottom + margin)
                                slot.made = true
                            else if (slot.y + slot.height < top - 3 * margin
                                     || slot.y > bottom + 3 * margin)
                                slot.made = false
                        }
                    }
                    function schedule() { Qt.callLater(plainPart.refresh) }

                    width: parent ? parent.width : 0
                    onYChanged: schedule()
                    onHeightChanged: schedule()
                    Component.onCompleted: schedule()

                    Connections {
                        target: root.viewport
                        function onContentYChanged() { plainPart.schedule() }
                        function onHeightChanged() { plainPart.schedule() }
                        function onContentHeightChanged() { plainPart.schedule() }
                    }

                    FontMetrics {
                        id: metrics
                        font: KestruneTheme.textTheme.bodyMedium
                    }

                    Repeater {
                        id: pieces
                        model: modelData.pieces
                        delegate: Item {
                            id: slot
                            required property string modelData
                            required property int index
                            property bool made: false
                            // The height a made piece last had, and at which width.
                            property real laidHeight: -1
                            property real laidWidth: -1
                            property real lastHeight: 0

                            width: plainPart.width
                            height: piece.item ? piece.item.height
                                    : laidWidth === width ? laidHeight
                                    : width <= 0 ? 0
                                    : root.controller.estimatedLines(modelData,
                                          Math.max(1, Math.floor(width / metrics.averageCharacterWidth)))
                                      * metrics.lineSpacing
                            // A piece above the viewport that changes height moves the view
                            // with it, so that what is read stays in place.
                            onHeightChanged: {
                                const view = root.viewport
                                // (A piece other than the first at 0 is not placed yet.)
                                if (view && lastHeight > 0 && (y > 0 || index === 0)
                                    && y + lastHeight <= plainPart.viewTop)
                                    view.contentY += height - lastHeight
                                lastHeight = height
                            }

                            Loader {
                                id: piece
                                width: slot.width
                                active: slot.made
                                asynchronous: true
                                sourceComponent: AnswerText {
                                    objectName: "answerPlain"
                                    width: slot.width
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.Wrap
                                    text: slot.modelData
                                    wholeText: plainPart.whole
                                    font: KestruneTheme.textTheme.bodyMedium
                                    // (Not while it goes.)
                                    function remember() {
                                        if (!slot.made)
                                            return
                                        slot.laidHeight = height
                                        slot.laidWidth = width
                                    }
                                    onHeightChanged: remember()
                                    onWidthChanged: remember()
                                }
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
