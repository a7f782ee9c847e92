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
        // (An item around the loader: a loader in a layout asks its text for its unwrapped
        // width, which lays the whole text out once more.)
        delegate: Item {
            id: block
            required property var modelData
            Layout.fillWidth: true
            implicitHeight: shown.item ? shown.item.height : 0

            Loader {
                id: shown
                sourceComponent: block.modelData.code ? codeBlock
                                 : block.modelData.plain ? plainBlock : textBlock
            }

            Component {
                id: textBlock
                AnswerText {
                    objectName: "answerText"
                    width: block.width
                    textFormat: TextEdit.RichText
                    text: block.modelData.content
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
                    readonly property string whole: block.modelData.content
                    // The viewport's top in this column's coordinates, as last seen.
                    property real viewTop: 0

                    // Makes the pieces within a view's height of the viewport and drops those
                    // beyond three, so that a piece's own height never toggles it. Of those
                    // made, only the ones in view are drawn: the scene holds their glyphs
                    // alone, which each frame of a scroll moves.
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
                            const end = slot.y + slot.height
                            slot.inView = end >= top - 100 && slot.y <= bottom + 100
                            if (end >= top - margin && slot.y <= bottom + margin)
                                slot.made = true
                            else if (end < top - 3 * margin || slot.y > bottom + 3 * margin)
                                slot.made = false
                        }
                    }
                    function schedule() { Qt.callLater(plainPart.refresh) }

                    width: block.width
                    onYChanged: schedule()
                    onHeightChanged: schedule()
                    Component.onCompleted: schedule()

                    Connections {
                        target: root.viewport
                        // (At once: what is drawn must follow the view in the same frame.)
                        function onContentYChanged() { plainPart.refresh() }
                        function onHeightChanged() { plainPart.schedule() }
                        function onContentHeightChanged() { plainPart.schedule() }
                    }

                    FontMetrics {
                        id: metrics
                        font: KestruneTheme.textTheme.bodyMedium
                    }

                    Repeater {
                        id: pieces
                        model: block.modelData.pieces
                        delegate: Item {
                            id: slot
                            required property string modelData
                            required property int index
                            property bool made: false
                            property bool inView: false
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

                            // (No width of its own, for the same reason as the block's.)
                            Loader {
                                id: piece
                                active: slot.made
                                visible: slot.inView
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
                    width: block.width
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
                        text: block.modelData.content
                        font.family: "monospace"
                        font.pixelSize: KestruneTheme.textTheme.bodySmall.pixelSize
                    }
                }
            }
        }
    }
}
