import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import QtQuick.Layouts
import Kestrune.Shared

// The app's card. Three forms:
// - scrollable (default), unbounded: as tall as its content (cards in a list);
// - scrollable and `bounded`: the owner gives it a fixed size (a grid cell); the title row
//   stays fixed and the body scrolls without overscroll under it;
// - not scrollable (compact): fills the size its owner gives it, content left-aligned and
//   vertically centred.
// QML has no layout query, so the owner states `bounded` when it gives the card a height.
Item {
    id: root

    // The body, stretched across the card's width.
    default property Item child
    property string title
    // Drawn at the start and end of the title row; shown only with a title.
    property Item leading
    property Item trailing
    // With `tappable`, a tap anywhere on the card emits tap(), with a ripple.
    property bool tappable: false
    signal tap

    property real contentPadding: 16
    property real contentLeftPadding: contentPadding
    property real contentTopPadding: contentPadding
    property real contentRightPadding: contentPadding
    property real contentBottomPadding: contentPadding

    property color color: KestruneTheme.current.cardColor

    readonly property real defaultVerticalMargin: KestruneTokens.isCompact(Window.width) ? 4 : 2
    property real leftMargin: 0
    property real topMargin: defaultVerticalMargin
    property real rightMargin: 0
    property real bottomMargin: defaultVerticalMargin

    property bool scrollable: true
    property bool bounded: false
    /// A compact card stretched beside a taller one: false keeps its content at the top, so
    /// the cards of a row line up.
    property bool centresContent: true

    readonly property bool hasTitleRow: title.length > 0
    readonly property bool scrollsBody: scrollable && bounded
    readonly property real bodyImplicitHeight: contentTopPadding + contentBottomPadding
                                               + (child ? child.height : 0)
    readonly property real titleRowHeight: hasTitleRow ? titleRow.implicitHeight + 16 : 0
    readonly property real columnImplicitHeight: titleRowHeight + bodyImplicitHeight

    implicitWidth: leftMargin + rightMargin
                   + Math.max(hasTitleRow ? titleRow.implicitWidth + 32 : 0,
                              contentLeftPadding + contentRightPadding
                              + (child ? child.implicitWidth : 0))
    implicitHeight: topMargin + bottomMargin + columnImplicitHeight

    onChildChanged: root.adopt(child, bodyHolder)
    onLeadingChanged: root.adopt(leading, leadingSlot)
    onTrailingChanged: root.adopt(trailing, trailingSlot)
    onScrollsBodyChanged: root.fitScrollBar()
    Component.onCompleted: {
        adopt(child, bodyHolder)
        adopt(leading, leadingSlot)
        adopt(trailing, trailingSlot)
        fitScrollBar()
    }

    function fitScrollBar() {
        if (scrollsBody && !bodyView.ScrollBar.vertical)
            bodyView.ScrollBar.vertical = scrollBarComponent.createObject(bodyView)
    }

    Component {
        id: scrollBarComponent
        ScrollBar {
            policy: bodyView.interactive ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }
    }

    function adopt(item, holder) {
        if (!item || item.parent === holder)
            return
        item.parent = holder
        if (holder === bodyHolder)
            item.width = Qt.binding(() => bodyHolder.width)
    }

    ElevationShadow {
        x: surface.x
        y: surface.y + elevation / 2
        width: surface.width
        height: surface.height
        elevation: KestruneTheme.current.cardElevation
        radius: surface.radius
        color: KestruneTheme.current.cardShadowColor
    }

    Rectangle {
        id: surface
        x: root.leftMargin
        y: root.topMargin
        width: Math.max(0, root.width - root.leftMargin - root.rightMargin)
        height: Math.max(0, root.height - root.topMargin - root.bottomMargin)
        radius: KestruneTheme.current.cardRadius
        color: root.color
        border.width: 1
        border.color: KestruneTheme.current.cardBorderColor

        // The tap areas, the ripple and the scroll bar are made only for a card that uses
        // them: most cards are neither tappable nor scrolled, and a list makes many cards.
        Loader {
            id: tapArea
            readonly property bool pressed: item ? item.pressed : false
            readonly property bool down: item ? item.down : false
            readonly property bool hovered: item ? item.hovered : false
            anchors.fill: parent
            active: root.tappable
            // The card's one tab stop; the body's own controls follow it.
            sourceComponent: KestruneTapArea {
                objectName: "cardTapArea"
                radius: surface.radius
                Accessible.name: root.title
                onClicked: root.tap()
            }
        }

        Loader {
            anchors.fill: parent
            active: root.tappable
            sourceComponent: MaterialImpl.Ripple {
                clipRadius: surface.radius
                pressed: tapArea.pressed || bodyTapArea.pressed
                anchor: bodyTapArea.pressed ? bodyTapArea.item : tapArea.item
                active: tapArea.down || bodyTapArea.down || tapArea.hovered
                color: root.Material.rippleColor
            }
        }

        Item {
            id: column
            width: parent.width
            // Compact cards centre their content; the others start at the top.
            y: root.scrollable || !root.centresContent
               ? 0 : Math.max(0, (parent.height - root.columnImplicitHeight) / 2)
            height: root.scrollsBody ? parent.height : root.columnImplicitHeight

            RowLayout {
                id: titleRow
                visible: root.hasTitleRow
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 0

                Item {
                    id: leadingSlot
                    visible: root.leading !== null
                    implicitWidth: root.leading ? root.leading.implicitWidth : 0
                    implicitHeight: root.leading ? root.leading.implicitHeight : 0
                    Layout.rightMargin: 8
                }
                Text {
                    Layout.fillWidth: true
                    textFormat: Text.PlainText
                    text: root.title
                    wrapMode: Text.Wrap
                    font: KestruneTheme.textTheme.titleMedium
                    color: KestruneTheme.colorScheme.onSurface
                }
                Item {
                    id: trailingSlot
                    visible: root.trailing !== null
                    implicitWidth: root.trailing ? root.trailing.implicitWidth : 0
                    implicitHeight: root.trailing ? root.trailing.implicitHeight : 0
                }
            }

            Flickable {
                id: bodyView
                y: root.titleRowHeight
                width: parent.width
                height: root.scrollsBody ? Math.max(0, parent.height - y) : root.bodyImplicitHeight
                contentWidth: width
                contentHeight: root.bodyImplicitHeight
                interactive: root.scrollsBody && contentHeight > height
                clip: root.scrollsBody
                boundsBehavior: Flickable.StopAtBounds

                // Taps that land on the scrolling body reach the card through this one.
                Loader {
                    id: bodyTapArea
                    readonly property bool pressed: item ? item.pressed : false
                    readonly property bool down: item ? item.down : false
                    width: bodyView.width
                    height: Math.max(bodyView.height, bodyView.contentHeight)
                    active: root.tappable && root.scrollsBody
                    sourceComponent: AbstractButton {
                        focusPolicy: Qt.NoFocus
                        onClicked: root.tap()
                    }
                }

                Item {
                    id: bodyHolder
                    x: root.contentLeftPadding
                    y: root.contentTopPadding
                    width: bodyView.width - root.contentLeftPadding - root.contentRightPadding
                    height: root.child ? root.child.height : 0
                }
            }
        }
    }
}
