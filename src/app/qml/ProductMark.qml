import QtQuick
import Kestrune.Shared

// The product mark, 36 by 36, in the variant of the active theme.
Image {
    width: 36
    height: 36
    sourceSize: Qt.size(72, 72)
    source: KestruneTheme.isDark ? "qrc:/qt/qml/Kestrune/App/assets/images/kestrune_mark_dark.png"
                                 : "qrc:/qt/qml/Kestrune/App/assets/images/kestrune_mark_light.png"
    fillMode: Image.PreserveAspectFit
    Accessible.name: "Kestrune"
    Accessible.role: Accessible.Graphic
}
