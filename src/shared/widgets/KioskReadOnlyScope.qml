import QtQuick
import Kestrune.Shared

// Shows its content read-only while readOnly is set: faded to 82 %, with a layer on top that
// swallows pointer input, and kept out of keyboard focus, under an optional banner. Controls
// are not disabled, so they keep their normal look. Tab and Shift+Tab pass over the content,
// and other keys go on to the page and the shell (the kiosk command key among them).
Item {
    id: root

    property bool readOnly: false
    property string banner
    /// The banner's leading icon (outlined), none when empty.
    property string bannerIcon
    /// Room around the banner: a page passes its gutter, so the banner lines up with its content.
    property real bannerMargin: 0
    default property alias content: contentArea.data

    Column {
        anchors.fill: parent

        Item {
            id: bannerArea
            visible: root.readOnly && root.banner.length > 0
            width: parent.width
            height: visible ? bannerBox.height + root.bannerMargin : 0

            Rectangle {
                id: bannerBox
                objectName: "readOnlyBanner"
                x: root.bannerMargin
                y: root.bannerMargin
                width: parent.width - 2 * root.bannerMargin
                height: Math.max(bannerText.implicitHeight, 24) + 16
                radius: 8
                color: KestruneTheme.colorScheme.surfaceContainerHighest

                KestruneIcon {
                    id: bannerIcon
                    objectName: "readOnlyBannerIcon"
                    visible: root.bannerIcon.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                    name: root.bannerIcon
                    outlined: true
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
                Text {
                    id: bannerText
                    textFormat: Text.PlainText
                    anchors.verticalCenter: parent.verticalCenter
                    x: bannerIcon.visible ? 12 + bannerIcon.width + 12 : 12
                    width: parent.width - x - 12
                    wrapMode: Text.Wrap
                    text: root.banner
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurface
                }
            }
        }

        FocusScope {
            id: contentArea
            objectName: "readOnlyContent"
            width: parent.width
            height: parent.height - bannerArea.height
            opacity: root.readOnly ? 0.82 : 1

            // Focus that reaches the content while read-only moves on past it the way it came
            // (Tab or Shift+Tab), else to the shield.
            onActiveFocusChanged: if (root.readOnly && activeFocus) root.passOver()
        }
    }

    function holds(item) {
        for (let p = item; p; p = p.parent) {
            if (p === root)
                return true
        }
        return false
    }
    /// The first tab stop after the scope (forward) or before it; null when there is none.
    function stopBeside(forward) {
        const next = forward ? shield.nextItemInFocusChain(true)
                             : root.nextItemInFocusChain(false)
        return next && !holds(next) ? next : null
    }
    function passOver() {
        const window = root.Window.window
        const item = window ? window.activeFocusItem : null
        const reason = item && item.focusReason !== undefined ? item.focusReason : -1
        if (reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason) {
            const forward = reason === Qt.TabFocusReason
            const next = stopBeside(forward)
            if (next) {
                next.forceActiveFocus(reason)
                return
            }
        }
        shield.forceActiveFocus()
    }

    MouseArea {
        id: shield
        objectName: "readOnlyShield"
        anchors.fill: parent
        visible: root.readOnly
        hoverEnabled: true
        preventStealing: true
        acceptedButtons: Qt.AllButtons
        onWheel: (wheel) => wheel.accepted = true
        // Holding the focus, it hands Tab on from the scope's place in the chain, not from the
        // top of the window.
        Keys.onTabPressed: (event) => {
            const next = root.stopBeside(true)
            if (next)
                next.forceActiveFocus(Qt.TabFocusReason)
            event.accepted = next !== null
        }
        Keys.onBacktabPressed: (event) => {
            const next = root.stopBeside(false)
            if (next)
                next.forceActiveFocus(Qt.BacktabFocusReason)
            event.accepted = next !== null
        }
    }

    onReadOnlyChanged: if (readOnly && contentArea.activeFocus) shield.forceActiveFocus()
}
