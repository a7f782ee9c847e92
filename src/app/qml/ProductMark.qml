import QtQuick
import Kestrune.Shared
import Kestrune.App

// The product mark, 36 by 36, in the variant of the active theme.
Image {
    width: 36
    height: 36
    sourceSize: Qt.size(72, 72)
    source: KestruneTheme.isDark ? ProductMarkImage.dark : ProductMarkImage.light
    fillMode: Image.PreserveAspectFit
    Accessible.name: "Kestrune"
    Accessible.role: Accessible.Graphic
}
