import QtQuick
import Kestrune.Shared

// The decorative device picture behind a resource, area or monitor card: the picture (cover,
// centre-right, brightened in a light scheme) faded under two scrims in the surface colour, so
// the card's text stays readable. The icon stands in when the picture cannot be loaded. It
// never takes input.
Item {
    id: root

    property string assetPath
    property string fallbackIcon: "devices_other"
    property bool fallbackIconOutlined: false

    readonly property bool dark: KestruneTheme.isDark
    readonly property color surface: KestruneTheme.colorScheme.surface
    readonly property bool pictureShown: picture.loaded

    function tint(opacity) {
        return Qt.rgba(surface.r, surface.g, surface.b, opacity)
    }

    enabled: false
    clip: true

    DeviceIllustration {
        id: picture
        objectName: "deviceIllustration"
        anchors.fill: parent
        assetPath: root.assetPath
        dark: root.dark
        opacity: root.dark ? 0.42 : 0.32
    }

    KestruneIcon {
        objectName: "deviceIllustrationFallback"
        visible: !picture.loaded
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        name: root.fallbackIcon
        outlined: root.fallbackIconOutlined
        size: 72
        color: Qt.rgba(KestruneTheme.colorScheme.primary.r, KestruneTheme.colorScheme.primary.g,
                       KestruneTheme.colorScheme.primary.b, 0.35)
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: root.tint(root.dark ? 0.72 : 0.88) }
            GradientStop { position: 0.45; color: root.tint(root.dark ? 0.35 : 0.55) }
            GradientStop { position: 0.85; color: root.tint(0.05) }
            GradientStop { position: 1; color: root.tint(0.05) }
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: root.tint(0) }
            GradientStop { position: 0.45; color: root.tint(0) }
            GradientStop { position: 1; color: root.tint(root.dark ? 0.55 : 0.72) }
        }
    }
}
