import QtQuick
import QtQuick.Layouts
import Kestrune.Shared
import Kestrune.Resources

// The resources hub: Areas, Resources and Monitors behind a segmented control, with an add
// button that does what fits the tab. The tab comes from the link, else the remembered one.
KestruneScaffold {
    id: page

    property var router
    property var arguments: ({})
    readonly property ResourcesPageController controller: ResourcesPageController {}

    objectName: "resourcesPage"
    title: "Resources"
    hideHeadline: true

    // False until the link's tab is known: the tab content is made once, for that tab, and not
    // first for the default tab only to be dropped.
    property bool routed: false

    Component.onCompleted: {
        const args = page.arguments
        controller.setRouteInputs(args.healthFilter || "", args.initialTab || "", args.areaId || "")
        routed = true
    }

    function addPressed() {
        if (controller.activeTab === "areas") {
            const panel = tabLoader.item
            if (panel && panel.createArea)
                panel.createArea()
        } else if (router) {
            router.pushNamed("resource-scan")
        }
    }

    floatingActionButton: Component {
        KestruneAddFab {
            objectName: "resourcesAddFab"
            tooltip: page.controller.addTooltip
            onPressed: page.addPressed()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        KestruneCircularProgress {
            objectName: "resourcesConnecting"
            visible: page.controller.connecting
            Layout.alignment: Qt.AlignRight
            Layout.bottomMargin: 16
            size: 20
            strokeWidth: 2
        }

        KestruneSegmentedButton {
            id: tabs
            objectName: "resourcesTabs"
            Layout.fillWidth: true
            Layout.maximumWidth: 480
            showSelectedCheck: false
            model: [
                {text: "Areas", value: "areas"},
                {text: "Resources", value: "resources"},
                {text: "Monitors", value: "monitors"}
            ]
            currentIndex: ["areas", "resources", "monitors"].indexOf(page.controller.activeTab)
            onActivated: (index, value) => page.controller.selectTab(value)
        }

        Item { implicitHeight: 16 }

        KestruneTabLoader {
            id: tabLoader
            objectName: "resourcesTabContent"
            Layout.fillWidth: true
            Layout.fillHeight: true
            active: page.routed
            sourceComponent: page.controller.activeTab === "resources" ? resourcesTab
                           : page.controller.activeTab === "monitors" ? monitorsTab : areasTab
        }
    }

    Component {
        id: areasTab
        AreasPanel {
            router: page.router
        }
    }

    Component {
        id: resourcesTab
        // A new panel for every reload token: its state (search included) starts afresh.
        KestruneTabLoader {
            id: panelLoader
            property int token: page.controller.listReloadToken
            onTokenChanged: {
                active = false
                active = true
            }
            sourceComponent: ResourcesListPanel {
                router: page.router
                filter: page.controller.listFilter
                areaId: page.controller.areaId
                onFilterPicked: (value) => page.controller.listFilter = value
                onRefreshRequested: page.controller.refresh()
            }
        }
    }

    Component {
        id: monitorsTab
        MonitorsPanel {
            router: page.router
        }
    }
}
