import QtQuick
import Kestrune.Shared

// Shows its content read-only while readOnly is set: faded to 82 %, with a layer on top that
// swallows pointer input, and kept out of keyboard focus, under an optional banner. Controls
// are not disabled, so they keep their normal look.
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

            // Focus that reaches the content while read-only goes to the shield instead.
            onActiveFocusChanged: if (root.readOnly && activeFocus) shield.forceActiveFocus()
        }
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
        Keys.onPressed: (event) => event.accepted = true
    }

    onReadOnlyChanged: if (readOnly && contentArea.activeFocus) shield.forceActiveFocus()
}
