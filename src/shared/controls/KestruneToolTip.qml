import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 plain tooltip: inverse-surface, 4 px corners, body small, 24 px high.
// Declare it inside the control it explains and bind `visible` to the control's `hovered`.
// It sits beside the control on `side` ("below", "above", "left", "right"), never over it:
// on the opposite side when the asked-for one has no room, and always inside `area` when
// set, else inside the nearest ancestor that sets `tooltipBounds: true` (the shell's page
// area), else inside the window, so a page's tooltip never covers the top bar or the rail
// beside the page. `side: "over"` lies on the control itself, for a strip too narrow for
// anything beside it (the collapsed rail); its text wraps to the area's width.
T.ToolTip {
    id: control

    property string side: "below"
    /// Space between the control's box and the tooltip.
    property real gap: 4
    /// The side it was placed on when it last opened.
    property string placedSide: side
    /// The box it must stay in, when not the nearest `tooltipBounds` ancestor.
    property Item area: null

    function boundsRect(anchor) {
        let bounds = area
        for (let p = anchor; p && !bounds; p = p.parent) {
            if (p.tooltipBounds === true)
                bounds = p
        }
        if (!bounds)
            bounds = anchor.Window.contentItem
        if (!bounds)
            return Qt.rect(-1e6, -1e6, 2e6, 2e6)
        const origin = bounds.mapToItem(anchor, 0, 0)
        return Qt.rect(origin.x, origin.y, bounds.width, bounds.height)
    }

    function place() {
        const anchor = parent
        if (!anchor)
            return
        const r = boundsRect(anchor)
        // Narrower than its text only where the area is: the text wraps and the height follows.
        width = Math.min(implicitWidth, r.width)
        const w = width
        const h = implicitHeight
        let s = side
        if (s !== "over") {
            const fits = {
                above: -h - gap >= r.y,
                below: anchor.height + gap + h <= r.y + r.height,
                left: -w - gap >= r.x,
                right: anchor.width + gap + w <= r.x + r.width
            }
            const opposite = {above: "below", below: "above", left: "right", right: "left"}
            if (fits[s] === undefined)
                s = "below"
            if (!fits[s] && fits[opposite[s]])
                s = opposite[s]
        }
        const centredX = Math.max(r.x, Math.min((anchor.width - w) / 2, r.x + r.width - w))
        const centredY = Math.max(r.y, Math.min((anchor.height - h) / 2, r.y + r.height - h))
        let px, py
        if (s === "over") {
            px = centredX
            py = centredY
        } else if (s === "above" || s === "below") {
            px = centredX
            py = s === "above" ? -h - gap : anchor.height + gap
        } else {
            px = s === "left" ? -w - gap : anchor.width + gap
            py = centredY
        }
        placedSide = s
        x = px
        y = py
    }

    onAboutToShow: place()
    onImplicitWidthChanged: if (visible) place()
    onImplicitHeightChanged: if (visible) place()

    delay: 500
    timeout: -1
    // Pointer input passes through to what lies under it: a tip lying over its control (the
    // collapsed rail) took the click meant for the control. A popup takes every press inside
    // its box, so the box contains no point.
    readonly property Item noPointer: Item {}
    Component.onCompleted: contentItem.parent.containmentMask = noPointer
    // An area of its own replaces the window's margin; a tooltip over a narrow strip keeps
    // a little more of its width for the text.
    margins: area ? 0 : 8
    padding: 8
    horizontalPadding: side === "over" ? 6 : 8
    topPadding: 4
    bottomPadding: 4
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                 | T.Popup.CloseOnReleaseOutsideParent

    implicitWidth: Math.min(320, contentItem.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(24, contentItem.implicitHeight + topPadding + bottomPadding)

    contentItem: Text {
        objectName: "toolTipText"
        textFormat: Text.PlainText
        text: control.text
        wrapMode: Text.Wrap
        font: KestruneTheme.textTheme.bodySmall
        color: KestruneTheme.colorScheme.onInverseSurface
        verticalAlignment: Text.AlignVCenter
    }
    background: Rectangle {
        radius: 4
        color: KestruneTheme.colorScheme.inverseSurface
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75 } }
}
