import QtQuick
import QtQuick.Controls.Material
import QtQuick.Controls.Material.impl as MaterialImpl
import Kestrune.Shared

// A soft shadow under a rounded box (Qt 6.4 has no MultiEffect): a glow the size of the box,
// shifted down by half the elevation. Nothing is drawn by the software renderer.
MaterialImpl.RectangularGlow {
    id: root

    property real elevation: 0
    property real radius: 0

    visible: elevation > 0 && GraphicsInfo.api !== GraphicsInfo.Software
    y: elevation / 2
    glowRadius: elevation * 1.5
    spread: 0.1
    cornerRadius: radius + glowRadius
    // The glow is white unless told otherwise: a halo in the dark theme.
    color: Qt.rgba(KestruneTheme.colorScheme.shadow.r, KestruneTheme.colorScheme.shadow.g,
                   KestruneTheme.colorScheme.shadow.b, 0.3)
}
