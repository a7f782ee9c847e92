import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Kestrune.Shared
import Kestrune.App

// The routed application: every page lies over the theme's background gradient; shell pages
// inside the navigation shell (wrapped in the kiosk command line), the sign-in routes on
// their own; the shared camera video over the pages; the snack-bar host on top.
ApplicationWindow {
    id: window

    required property AppRouter router
    required property AppShellModel shell
    required property GlobalSearchModel search

    title: "Kestrune"
    width: 1280
    height: 800
    visible: true
    color: KestruneTheme.current.pageBackground
    Material.theme: KestruneTheme.isDark ? Material.Dark : Material.Light
    Material.accent: KestruneTheme.colorScheme.primary

    // Null until the search is first opened.
    readonly property QtObject searchOverlay: searchLoader.item

    function openSearch() {
        if (!searchLoader.item)
            searchLoader.setSource("GlobalSearchOverlay.qml", {objectName: "searchOverlay",
                                                               search: window.search,
                                                               router: window.router})
        searchLoader.item.open()
    }

    // Tab to a control out of view scrolls it in, on every page, sheet and dialog.
    readonly property KestruneFocusInView focusInView: KestruneFocusInView {
        window: window
    }

    ThemedBackground {
        anchors.fill: parent
    }

    // The shell, its pages and the overlays below are loaded by file name on first use: a
    // type named inline here would be compiled with this file, before the first frame.
    Loader {
        id: shellLoader
        objectName: "shellLoader"
        anchors.fill: parent
        focus: true
        // Kept, hidden, under a page outside it (one not found) while signed in: coming back
        // makes no shell again. The sign-in screens end it, and everything it holds. Whether it
        // is kept follows the router alone: a binding on `item` would read the item its own
        // change destroys.
        property bool kept: false
        active: window.router.shellActive || kept
        visible: window.router.shellActive
        function load() {
            if (active && !item)
                setSource("ShellLayer.qml", {model: window.shell, router: window.router,
                                             search: window.search})
        }
        onActiveChanged: load()
        Component.onCompleted: {
            kept = window.router.shellActive
            load()
        }
        // A sign-in page may hold the focus when the shell appears (kiosk mode chosen on the
        // welcome page): take it back, or the kiosk command line never hears its key.
        onLoaded: forceActiveFocus()
        onVisibleChanged: if (visible && item) forceActiveFocus()
    }
    Connections {
        target: shellLoader.item
        function onSearchRequested() { window.openSearch() }
    }
    Connections {
        target: window.router
        function onChanged() {
            if (window.router.shellActive)
                shellLoader.kept = true
            else if (window.router.signInShown)
                shellLoader.kept = false
        }
    }

    PageStack {
        objectName: "outerPages"
        anchors.fill: parent
        visible: !window.router.shellActive
        router: window.router
        shellPages: false
    }

    // Camera video above every page, below the search overlay and the snack bars.
    KestruneCameraVideoHost {
        objectName: "cameraVideoHost"
        anchors.fill: parent
    }

    // A security key's PIN and touch, or a finger on the reader, during sign-in and set-up.
    // Few users ever see it: made on the first prompt, then kept.
    Loader {
        id: authenticatorPrompt
        active: false
        source: "AuthenticatorPromptDialog.qml"
    }
    Connections {
        target: AuthenticatorPromptModel
        enabled: !authenticatorPrompt.active
        function onChanged() {
            if (AuthenticatorPromptModel.active)
                authenticatorPrompt.active = true
        }
    }

    // Made on the first search, then kept (it resets itself each time it opens).
    Loader {
        id: searchLoader
    }

    KestruneSnackBarHost {
        anchors.fill: parent
        bottomClearance: shellLoader.item && window.router.shellActive ? shellLoader.item.barHeight : 0
    }
}
