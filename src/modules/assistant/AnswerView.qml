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
                    // The pieces drawn: those from drawnFirst to drawnLast.
                    property int drawnFirst: 0
                    property int drawnLast: -1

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
                            const end = slot.y + slot.height
                            if (end >= top - margin && slot.y <= bottom + margin)
                                slot.made = true
                            else if (end < top - 3 * margin || slot.y > bottom + 3 * margin)
                                slot.made = false
                        }
                        draw()
                    }
                    function schedule() { Qt.callLater(plainPart.refresh) }

                    // Of the pieces made, draws only those in view (and 100 px around it): the
                    // scene holds their glyphs alone, which each frame of a scroll moves. At
                    // every move of the view, so it looks up the first one and touches only
                    // those that change.
                    function draw() {
                        const view = root.viewport
                        if (!view || !plainPart.Window.window)
                            return
                        const top = plainPart.mapFromItem(view, 0, 0).y - 100
                        const bottom = top + view.height + 200
                        let first = 0
                        let after = pieces.count
                        while (first < after) {
                            const middle = (first + after) >> 1
                            const slot = pieces.itemAt(middle)
                            if (slot && slot.y + slot.height < top)
                                first = middle + 1
                            else
                                after = middle
                        }
                        let last = first - 1
                        while (last + 1 < pieces.count && pieces.itemAt(last + 1)
                               && pieces.itemAt(last + 1).y <= bottom)
                            ++last
                        for (let i = drawnFirst; i <= drawnLast; ++i) {
                            const slot = pieces.itemAt(i)
                            if (slot && (i < first || i > last))
                                slot.inView = false
                        }
                        for (let i = first; i <= last; ++i)
                            pieces.itemAt(i).inView = true
                        drawnFirst = first
                        drawnLast = last
                    }

                    width: block.width
                    onYChanged: schedule()
                    onHeightChanged: schedule()
                    Component.onCompleted: schedule()

                    Connections {
                        target: root.viewport
                        // (What is drawn follows the view in the same frame.)
                        function onContentYChanged() {
                            plainPart.draw()
                            plainPart.schedule()
                        }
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
