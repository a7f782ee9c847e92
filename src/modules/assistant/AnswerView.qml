import QtQuick
import Kestrune.Shared
import Kestrune.Assistant

// A rendered answer: rich-text blocks and fenced code blocks, each selectable; a right click
// offers Copy. Links open outside only when clicked, and only web and mail addresses.
//
// A long answer comes in many small blocks. Only those near the page's viewport exist as text
// items (made off the frame, one at a time), and of those only the ones in view are drawn; the
// others keep their place at the height they last had at this width, else an estimate. Text
// for every glyph of such an answer made each frame wait for seconds, and a narrower window
// laid all of it out again.
Column {
    id: root

    required property AiAssistantPageController controller
    // The view this answer scrolls in; without one every block is made.
    property Flickable viewport

    // The viewport's top in this column's coordinates, as last seen.
    property real viewTop: 0
    // The blocks drawn: those from drawnFirst to drawnLast.
    property int drawnFirst: 0
    property int drawnLast: -1

    // Makes the blocks within a view's height of the viewport and drops those beyond three, so
    // that a block's own height never toggles it.
    function refresh() {
        const view = root.viewport
        if (!root.Window.window)
            return
        if (!view) {
            for (let i = 0; i < blocks.count; ++i) {
                if (blocks.itemAt(i))
                    blocks.itemAt(i).made = blocks.itemAt(i).inView = true
            }
            return
        }
        const top = root.mapFromItem(view, 0, 0).y
        const bottom = top + view.height
        const margin = Math.max(400, view.height)
        viewTop = top
        for (let i = 0; i < blocks.count; ++i) {
            const slot = blocks.itemAt(i)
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
    function schedule() { Qt.callLater(root.refresh) }

    // Of the blocks made, draws only those in view (and 100 px around it): the scene holds
    // their glyphs alone, which each frame of a scroll moves. At every move of the view, so it
    // looks the first one up and touches only those that change.
    function draw() {
        const view = root.viewport
        if (!view || !root.Window.window)
            return
        const top = root.mapFromItem(view, 0, 0).y - 100
        const bottom = top + view.height + 200
        let first = 0
        let after = blocks.count
        while (first < after) {
            const middle = (first + after) >> 1
            const slot = blocks.itemAt(middle)
            if (slot && slot.y + slot.height < top)
                first = middle + 1
            else
                after = middle
        }
        let last = first - 1
        while (last + 1 < blocks.count && blocks.itemAt(last + 1)
               && blocks.itemAt(last + 1).y <= bottom)
            ++last
        for (let i = drawnFirst; i <= drawnLast; ++i) {
            const slot = blocks.itemAt(i)
            if (slot && (i < first || i > last))
                slot.inView = false
        }
        for (let i = first; i <= last; ++i)
            blocks.itemAt(i).inView = true
        drawnFirst = first
        drawnLast = last
    }

    onYChanged: schedule()
    onHeightChanged: schedule()
    onWidthChanged: schedule()
    Component.onCompleted: schedule()

    Connections {
        target: root.viewport
        // (What is drawn follows the view in the same frame.)
        function onContentYChanged() {
            root.draw()
            root.schedule()
        }
        function onHeightChanged() { root.schedule() }
        function onContentHeightChanged() { root.schedule() }
    }

    FontMetrics {
        id: metrics
        font: KestruneTheme.textTheme.bodyMedium
    }

    Repeater {
        id: blocks
        model: root.controller.answerBlocks
        onItemAdded: root.schedule()

        delegate: Item {
            id: slot
            required property var modelData
            required property int index
            property bool made: false
            property bool inView: false
            // The height a made block last had, and at which width.
            property real laidHeight: -1
            property real laidWidth: -1
            property real lastHeight: 0
            // 12 between blocks; none within a run cut into pieces.
            readonly property real gap: index > 0 && !modelData.joinedAbove ? 12 : 0

            width: root.width
            height: gap + (shown.item ? shown.item.height
                           : laidWidth === width ? laidHeight
                           : width <= 0 ? 0
                           : root.controller.estimatedLines(modelData.source,
                                 Math.max(1, Math.floor(width / metrics.averageCharacterWidth)))
                             * metrics.lineSpacing)
            // A block above the viewport that changes height moves the view with it, so that
            // what is read stays in place.
            onHeightChanged: {
                const view = root.viewport
                // (A block other than the first at 0 is not placed yet.)
                if (view && lastHeight > 0 && (y > 0 || index === 0)
                    && y + lastHeight <= root.viewTop)
                    view.contentY += height - lastHeight
                lastHeight = height
            }

            // (No width of its own: a loader with one asks its text for its unwrapped width,
            // which lays the whole text out once more.)
            Loader {
                id: shown
                y: slot.gap
                active: slot.made
                visible: slot.inView
                asynchronous: true
                sourceComponent: slot.modelData.code ? codeBlock : textBlock
                // (Not while it goes.)
                function remember() {
                    if (!slot.made || !item)
                        return
                    slot.laidHeight = item.height
                    slot.laidWidth = slot.width
                }
                onLoaded: remember()
                Connections {
                    target: shown.item
                    function onHeightChanged() { shown.remember() }
                }
            }

            Component {
                id: textBlock
                AnswerText {
                    objectName: "answerText"
                    width: slot.width
                    textFormat: TextEdit.RichText
                    text: slot.modelData.content
                    wholeText: slot.modelData.whole
                    font: KestruneTheme.textTheme.bodyMedium
                    onLinkActivated: (link) => root.controller.openLink(link)
                }
            }
            Component {
                id: codeBlock
                Rectangle {
                    objectName: "answerCode"
                    readonly property real padTop: slot.modelData.joinedAbove ? 0 : 12
                    readonly property real padBottom: slot.modelData.joinedBelow ? 0 : 12
                    width: slot.width
                    height: code.implicitHeight + padTop + padBottom
                    radius: 8
                    color: KestruneTheme.colorScheme.surfaceContainerHighest
                    // Square where the box goes on in the next or last piece.
                    Rectangle {
                        visible: slot.modelData.joinedAbove
                        width: parent.width
                        height: parent.radius
                        color: parent.color
                    }
                    Rectangle {
                        visible: slot.modelData.joinedBelow
                        y: parent.height - height
                        width: parent.width
                        height: parent.radius
                        color: parent.color
                    }
                    AnswerText {
                        id: code
                        x: 12
                        y: parent.padTop
                        width: parent.width - 24
                        textFormat: TextEdit.PlainText
                        wrapMode: TextEdit.WrapAnywhere
                        text: slot.modelData.content
                        wholeText: slot.modelData.whole
                        font.family: "monospace"
                        font.pixelSize: KestruneTheme.textTheme.bodySmall.pixelSize
                    }
                }
            }
        }
    }
}
