import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared

// The Material 3 segmented button: 40 px high, fully rounded, 1 px outline; the selected
// segment fills with the secondary container and shows a check. `model` is a list of texts
// or of objects {text, value, iconName}. `currentIndex` is the selected segment; it never
// changes by itself: a tap emits activated(index, value) and the owner sets currentIndex.
Item {
    id: root

    property var model: []
    property int currentIndex: -1
    /// Whether the selected segment shows a check in front of its label.
    property bool showSelectedCheck: true
    readonly property var currentValue: valueAt(currentIndex)
    signal activated(int index, var value)

    readonly property var scheme: KestruneTheme.colorScheme
    readonly property int count: model ? model.length : 0

    function textAt(i) {
        const m = model[i]
        return typeof m === "object" && m !== null ? (m.text || "") : String(m)
    }
    function valueAt(i) {
        if (i < 0 || i >= count)
            return undefined
        const m = model[i]
        return typeof m === "object" && m !== null && m.value !== undefined ? m.value : textAt(i)
    }
    function iconAt(i) {
        const m = model[i]
        return typeof m === "object" && m !== null ? (m.iconName || "") : ""
    }

    // Segments share the width equally; the widest label decides the natural width.
    readonly property real widestSegment: {
        let w = 48
        for (let i = 0; i < repeater.count; ++i) {
            const item = repeater.itemAt(i)
            if (item)
                w = Math.max(w, item.implicitWidth)
        }
        return w
    }
    implicitHeight: 40
    implicitWidth: widestSegment * count

    Row {
        id: row
        anchors.fill: parent
        Repeater {
            id: repeater
            model: root.count
            T.AbstractButton {
                id: segment
                objectName: "segment" + index
                readonly property bool first: index === 0
                readonly property bool last: index === root.count - 1
                readonly property bool selectedSegment: index === root.currentIndex
                width: root.count > 0 ? root.width / root.count : 0
                height: root.height
                implicitWidth: Math.max(48, implicitContentWidth + leftPadding + rightPadding)
                leftPadding: 12
                rightPadding: 12
                hoverEnabled: true
                focusPolicy: Qt.StrongFocus
                text: root.textAt(index)
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: selectedSegment
                onClicked: root.activated(index, root.valueAt(index))
                Keys.onReturnPressed: KestruneKeys.press(segment)
                Keys.onEnterPressed: KestruneKeys.press(segment)

                readonly property color contentColor: !enabled
                    ? Qt.rgba(root.scheme.onSurface.r, root.scheme.onSurface.g, root.scheme.onSurface.b, 0.38)
                    : selectedSegment ? root.scheme.onSecondaryContainer : root.scheme.onSurface

                contentItem: Item {
                    implicitWidth: inner.implicitWidth
                    implicitHeight: 20
                    Row {
                        id: inner
                        anchors.centerIn: parent
                        spacing: 8
                        KestruneIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            readonly property bool checkShown: segment.selectedSegment && root.showSelectedCheck
                            visible: checkShown || root.iconAt(index).length > 0
                            name: checkShown ? "check" : root.iconAt(index)
                            outlined: !checkShown
                            size: 18
                            color: segment.contentColor
                        }
                        Text {
                            textFormat: Text.PlainText
                            anchors.verticalCenter: parent.verticalCenter
                            text: segment.text
                            font: KestruneTheme.textTheme.labelLarge
                            color: segment.contentColor
                        }
                    }
                }

                // A fully rounded end on the outer side of the first and last segment only.
                background: Item {
                    Rectangle {
                        anchors.fill: parent
                        radius: segment.first || segment.last ? height / 2 : 0
                        color: segment.selectedSegment ? root.scheme.secondaryContainer : "transparent"
                        Rectangle {
                            visible: (segment.first || segment.last) && root.count > 1
                            width: parent.width / 2
                            height: parent.height
                            x: segment.first ? parent.width / 2 : 0
                            color: parent.color
                        }
                    }
                    Item {
                        anchors.fill: parent
                        clip: true
                        StateLayer {
                            x: segment.last && !segment.first ? -height : 0
                            width: parent.width + (segment.first === segment.last ? 0 : height)
                            height: parent.height
                            radius: segment.first || segment.last ? height / 2 : 0
                            control: segment
                            tint: segment.contentColor
                        }
                    }
                    Rectangle {
                        visible: !segment.last
                        anchors.right: parent.right
                        width: 1
                        height: parent.height
                        color: root.scheme.outline
                    }
                    // Inside the segment: its neighbours touch it.
                    KestruneFocusRing {
                        control: segment
                        inset: true
                        controlRadius: segment.first || segment.last ? height / 2 : 0
                    }
                }
            }
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: root.enabled ? root.scheme.outline
                                   : Qt.rgba(root.scheme.onSurface.r, root.scheme.onSurface.g, root.scheme.onSurface.b, 0.12)
    }
}
