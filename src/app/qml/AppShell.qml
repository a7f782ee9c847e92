import QtQuick
import QtQuick.Templates as T
import Kestrune.Shared
import Kestrune.App

// The frame around every page of the shell route: the rail on wide windows (width >= 600) or
// the bottom bar on narrow ones, the floating top bar and the product mark. The current page
// goes into the page area through `content`.
Item {
    id: shell

    required property AppShellModel model
    required property AppRouter router
    property GlobalSearchModel search
    default property alias content: pageArea.data

    property bool railExpanded: false
    readonly property bool wide: width >= 600
    readonly property real topInset: 0
    readonly property real contentTopInset: topInset + 48 + 8
    readonly property real railWidth: wide ? (railExpanded ? 256 : 56) : 0
    readonly property real topBarLeft: wide ? railWidth + 1 : 0
    readonly property real gutter: KestruneTokens.pageGutter(width)
    // Every rail icon (destinations, settings, toggle) sits on this vertical axis: the middle
    // of the 56-pixel collapsed rail, or of the 40-pixel icon box behind 12 of padding.
    readonly property real railAxis: railExpanded ? 12 + 20 : 28

    signal searchRequested()

    // Rail
    KestruneGradientBox {
        id: rail
        objectName: "navRail"
        visible: shell.wide
        width: shell.railWidth
        height: shell.height
        gradient: KestruneTheme.kestruneColors.railGradient

        ListView {
            id: destinations
            objectName: "railDestinations"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: railActions.top
            clip: true
            model: shell.model.railDestinations
            header: Item { width: 1; height: shell.topInset + 8 + 36 + 8 }
            boundsBehavior: Flickable.StopAtBounds

            // Each destination is a tab stop; Enter or Space goes there.
            delegate: T.AbstractButton {
                id: tile
                required property var modelData
                required property int index
                readonly property bool selected: shell.model.railSelectedIndex === index
                readonly property color tint: selected ? KestruneTheme.current.railSelectedColor
                                                       : KestruneTheme.current.railUnselectedColor
                objectName: "railDestination_" + modelData.route
                width: destinations.width
                height: 56
                focusPolicy: Qt.TabFocus
                hoverEnabled: true
                Accessible.name: modelData.label
                onClicked: shell.router.go(tile.modelData.route)
                Keys.onReturnPressed: KestruneKeys.press(tile)
                Keys.onEnterPressed: KestruneKeys.press(tile)

                Rectangle {
                    id: iconBox
                    objectName: "railIndicator"
                    x: shell.railExpanded ? 12 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    width: shell.railExpanded ? 40 : 56
                    height: 40
                    radius: 16
                    color: tile.selected ? KestruneTheme.current.railIndicatorColor : "transparent"

                    Rectangle {
                        anchors.fill: parent
                        radius: parent.radius
                        color: tile.tint
                        opacity: tile.pressed ? 0.10 : tile.hovered ? 0.08 : 0
                    }
                    // Inside the indicator while it is as wide as the rail, which clips.
                    KestruneFocusRing {
                        control: tile
                        controlRadius: parent.radius
                        inset: !shell.railExpanded
                    }
                    KestruneIcon {
                        anchors.centerIn: parent
                        name: tile.modelData.icon
                        outlined: true
                        color: tile.tint
                    }
                }
                Text {
                    textFormat: Text.PlainText
                    visible: shell.railExpanded
                    anchors.left: iconBox.right
                    anchors.leftMargin: 8
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.modelData.label
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: KestruneTheme.textTheme.labelLarge.family
                    font.pixelSize: KestruneTheme.textTheme.labelLarge.pixelSize
                    font.weight: tile.selected ? KestruneTheme.current.railSelectedLabelWeight
                                               : Font.Normal
                    color: tile.tint
                }
                HoverHandler {
                    cursorShape: Qt.PointingHandCursor
                }
                KestruneToolTip {
                    objectName: "railTooltip"
                    text: tile.modelData.label
                    side: "over"
                    area: railTooltipArea
                    // On hover only: over the destination, it would hide the focus ring.
                    visible: !shell.railExpanded && tile.hovered
                }
            }
        }

        Column {
            id: railActions
            anchors.bottom: parent.bottom
            width: parent.width

            Item {
                objectName: "settingsAction"
                visible: shell.model.showSettingsAction
                width: parent.width
                height: visible ? 56 + 8 : 0

                Rectangle {
                    objectName: "settingsIndicator"
                    width: 56
                    height: 56
                    x: shell.railAxis - width / 2
                    radius: 16
                    opacity: shell.model.configurationReadOnly ? 0.72 : 1
                    color: shell.model.settingsSelected ? KestruneTheme.current.railIndicatorColor
                                                        : "transparent"
                    KestruneIconButton {
                        objectName: "settingsButton"
                        anchors.centerIn: parent
                        iconName: "settings"
                        iconOutlined: true
                        tooltip: shell.model.settingsTooltip
                        tooltipSide: "over"
                        tooltipArea: railTooltipArea
                        iconColor: shell.model.settingsSelected
                                   ? KestruneTheme.current.railSelectedColor
                                   : KestruneTheme.current.railUnselectedColor
                        onClicked: shell.router.go("/settings")
                    }
                }
            }
            Item {
                width: parent.width
                height: 48 + 8
                KestruneIconButton {
                    objectName: "railToggle"
                    x: shell.railAxis - width / 2
                    iconName: shell.railExpanded ? "chevron_left" : "chevron_right"
                    tooltipSide: "over"
                    tooltipArea: railTooltipArea
                    tooltip: shell.railExpanded ? "Collapse navigation" : "Expand navigation"
                    onClicked: shell.railExpanded = !shell.railExpanded
                }
            }
        }
    }

    // The rail's tooltips lie on the control they name, inside the rail and the gutter
    // beside it: anything wider would cover the next destination or the page's content.
    Item {
        id: railTooltipArea
        objectName: "railTooltipArea"
        x: 2
        width: shell.railWidth + 1 + shell.gutter - 4
        height: shell.height
    }

    Rectangle {
        objectName: "railDivider"
        visible: shell.wide
        x: shell.railWidth
        width: 1
        height: shell.height
        color: KestruneTheme.kestruneColors.dividerColor
    }

    // Top bar: before the page in the tab order (rail, top bar, page, bottom bar), drawn over it.
    Item {
        id: topBar
        objectName: "topBar"
        z: 1
        x: shell.topBarLeft
        width: shell.width - x
        height: shell.contentTopInset

        Row {
            id: topRow
            x: 16
            y: shell.topInset + 8
            width: topBar.width - 16 - shell.gutter
            height: 48
            spacing: 0

            readonly property real free: width - buttons.width

            Text {
                id: titleText
                objectName: "shellTitle"
                textFormat: Text.PlainText
                width: Math.min(implicitWidth, topRow.free / 2)
                anchors.verticalCenter: parent.verticalCenter
                text: shell.model.title
                elide: Text.ElideRight
                maximumLineCount: 1
                font: KestruneTheme.textTheme.headlineMedium
                color: KestruneTheme.colorScheme.onSurface
            }
            Item {
                width: topRow.free - titleText.width
                height: 1
            }
            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                KestruneIconButton {
                    objectName: "searchButton"
                    tooltipSide: "below"
                    iconName: "search"
                    tooltip: "Search"
                    onClicked: shell.searchRequested()
                }
                KestruneIconButton {
                    objectName: "alertsButton"
                    tooltipSide: "below"
                    visible: shell.model.showBell
                    iconName: "notifications_active"
                    iconOutlined: true
                    tooltip: "Alerts"
                    onClicked: shell.router.go("/alerts")
                    Rectangle {
                        objectName: "bellBadge"
                        visible: shell.model.bellBadge.length > 0
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 4
                        height: 16
                        width: Math.max(16, badgeText.implicitWidth + 8)
                        radius: 8
                        color: KestruneTheme.colorScheme.error
                        Text {
                            id: badgeText
                            textFormat: Text.PlainText
                            anchors.centerIn: parent
                            text: shell.model.bellBadge
                            color: KestruneTheme.colorScheme.onError
                            font: KestruneTheme.textTheme.labelSmall
                        }
                    }
                }
                KestruneIconButton {
                    objectName: "assistantButton"
                    tooltipSide: "below"
                    iconName: "auto_awesome"
                    tooltip: "Assistant"
                    onClicked: shell.router.go("/assistant")
                }
                Item {
                    visible: shell.model.showProfileMenu
                    width: 16
                    height: 1
                }
                UserProfileMenu {
                    objectName: "profileMenu"
                    visible: shell.model.showProfileMenu
                    model: shell.model
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    // Page area: the page starts below the floating top bar.
    Item {
        id: pageArea
        objectName: "pageArea"
        // Tooltips of the page stay inside it, off the top bar and the rail.
        readonly property bool tooltipBounds: true
        x: shell.topBarLeft
        y: shell.contentTopInset
        width: shell.width - x
        height: (shell.wide ? shell.height : bottomBar.y) - y
    }

    // Bottom bar on narrow windows.
    Rectangle {
        id: bottomBar
        objectName: "bottomBar"
        visible: !shell.wide
        y: shell.wide ? shell.height : shell.height - height
        width: shell.width
        height: 80
        color: KestruneTheme.current.bottomBarBackground

        Rectangle {
            width: parent.width
            height: 1
            color: KestruneTheme.current.bottomBarShadowColor
        }

        Row {
            anchors.fill: parent
            Repeater {
                model: shell.model.compactDestinations
                delegate: T.AbstractButton {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property bool selected: shell.model.compactSelectedIndex === index
                    readonly property color tint: selected
                        ? KestruneTheme.current.bottomBarSelectedColor
                        : KestruneTheme.current.bottomBarUnselectedColor
                    objectName: "compactDestination_" + index
                    property string label: modelData.label
                    width: bottomBar.width / 5
                    height: bottomBar.height
                    focusPolicy: Qt.TabFocus
                    Accessible.name: label
                    onClicked: shell.router.go(entry.modelData.route)
                    Keys.onReturnPressed: KestruneKeys.press(entry)
                    Keys.onEnterPressed: KestruneKeys.press(entry)

                    Rectangle {
                        id: pill
                        anchors.horizontalCenter: parent.horizontalCenter
                        y: 12
                        width: 64
                        height: 32
                        radius: 16
                        color: entry.selected ? KestruneTheme.current.bottomBarIndicatorColor
                                              : "transparent"
                        KestruneIcon {
                            anchors.centerIn: parent
                            name: entry.modelData.icon
                            outlined: true
                            color: entry.tint
                        }
                        KestruneFocusRing {
                            control: entry
                            controlRadius: parent.radius
                        }
                    }
                    Text {
                        textFormat: Text.PlainText
                        anchors.horizontalCenter: parent.horizontalCenter
                        anchors.top: pill.bottom
                        anchors.topMargin: 4
                        text: entry.modelData.label
                        font.family: KestruneTheme.textTheme.labelMedium.family
                        font.pixelSize: KestruneTheme.textTheme.labelMedium.pixelSize
                        font.weight: entry.selected
                                     ? KestruneTheme.current.bottomBarSelectedLabelWeight
                                     : KestruneTheme.current.bottomBarUnselectedLabelWeight
                        color: entry.tint
                    }
                }
            }
        }
    }

    // Product mark above the collapsed rail's icons.
    ProductMark {
        objectName: "productMark"
        visible: shell.wide
        x: (56 - width) / 2
        y: shell.topInset + 8
    }
}
