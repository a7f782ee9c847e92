import QtQuick
import Kestrune.Shared
import Kestrune.App

// The router's pages, bottom to top. Only the top one is visible; covered pages stay loaded
// so they keep their state, and pages appear without any transition.
Item {
    id: stack

    required property AppRouter router
    /// Which pages this stack shows: the shell's or the ones outside it.
    property bool shellPages: true
    /// The QML file of every page the route table names.
    readonly property var pageFiles: ({
        "AuthGatePage": "AuthGatePage.qml",
        "CreateAccountPage": "CreateAccountPage.qml",
        "NotFoundPage": "NotFoundPage.qml",
        "RouterErrorPage": "RouterErrorPage.qml",
        "AlertsPage": "qrc:/qt/qml/Kestrune/Alerts/AlertsPage.qml",
        "EventsPage": "qrc:/qt/qml/Kestrune/Events/EventsPage.qml",
        "ResourcesPage": "qrc:/qt/qml/Kestrune/Resources/ResourcesPage.qml",
        "AreaDetailPage": "qrc:/qt/qml/Kestrune/Resources/AreaDetailPage.qml",
        "ResourceDetailPage": "qrc:/qt/qml/Kestrune/Resources/Detail/ResourceDetailPage.qml",
        "ScanResourcePage": "qrc:/qt/qml/Kestrune/Resources/ScanResourcePage.qml",
        "AiAssistantPage": "qrc:/qt/qml/Kestrune/Assistant/AiAssistantPage.qml",
        "SettingsPage": "qrc:/qt/qml/Kestrune/Settings/SettingsPage.qml",
        "DashboardPage": "qrc:/qt/qml/Kestrune/Dashboard/DashboardPage.qml",
        "WorkflowsPage": "qrc:/qt/qml/Kestrune/Automation/WorkflowsPage.qml",
        "ScenesPage": "qrc:/qt/qml/Kestrune/Automation/ScenesPage.qml",
        "SearchPage": "qrc:/qt/qml/Kestrune/Search/SearchPage.qml",
        "TopologyPage": "qrc:/qt/qml/Kestrune/Topology/TopologyPage.qml"
    })

    ListModel { id: entries }

    function sync() {
        const pages = router.pages.filter((p) => p.shell === stack.shellPages)
        const keys = pages.map((p) => p.key)
        for (let i = entries.count - 1; i >= 0; --i) {
            if (keys.indexOf(entries.get(i).key) < 0)
                drop(i)
        }
        for (let j = 0; j < pages.length; ++j) {
            if (j < entries.count && entries.get(j).key === pages[j].key)
                continue
            entries.insert(j, {key: pages[j].key, page: pages[j].page,
                               args: JSON.stringify(pages[j].arguments)})
        }
    }

    function drop(i) {
        // What the page still makes over frames stops first: its context goes with the entry
        // at once while its items go later, and the making would fail under it.
        KestruneMaking.stop(loaders.itemAt(i))
        entries.remove(i)
    }

    Component.onCompleted: sync()
    Connections {
        target: stack.router
        function onChanged() { stack.sync() }
    }

    Repeater {
        id: loaders
        model: entries
        delegate: Loader {
            required property int index
            required property string page
            required property string args
            objectName: "page_" + page
            anchors.fill: parent
            visible: index === entries.count - 1
            Component.onCompleted: {
                setSource(stack.pageFiles[page],
                          {router: stack.router, arguments: JSON.parse(args)})
            }
        }
    }
}
