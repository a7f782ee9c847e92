import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kestrune.Shared

// Every shared building block on one page, for screenshots in both themes.
Window {
    id: window
    width: 1280
    height: 900
    color: KestruneTheme.current.pageBackground
    Material.theme: KestruneTheme.isDark ? Material.Dark : Material.Light
    Material.primary: KestruneTheme.colorScheme.primary
    Material.accent: KestruneTheme.colorScheme.primary
    Material.background: KestruneTheme.colorScheme.surface
    Material.foreground: KestruneTheme.colorScheme.onSurface

    property string scope: "personal"
    property var kinds: ["camera"]
    property bool personal: true

    KestruneGradientBox {
        anchors.fill: parent
        gradient: KestruneTheme.kestruneColors.backgroundGradient
    }

    RowLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 24

        ColumnLayout {
            Layout.preferredWidth: 400
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            spacing: 12

            KestruneCard {
                Layout.fillWidth: true
                title: "Card with title"
                leading: KestruneIcon { name: "hub"; color: KestruneTheme.colorScheme.primary }
                trailing: StatusPill { label: "Connected"; color: "#2E7D32" }
                Text {
                    text: "A scrollable card in a list hugs its content."
                    wrapMode: Text.Wrap
                    font: KestruneTheme.textTheme.bodyMedium
                    color: KestruneTheme.colorScheme.onSurface
                }
            }
            KestruneCard {
                Layout.fillWidth: true
                Layout.preferredHeight: 120
                bounded: true
                title: "Bounded card"
                Text {
                    text: Array.from({length: 12}, (_, i) => "Scrolling line " + (i + 1)).join("\n")
                    font: KestruneTheme.textTheme.bodySmall
                    color: KestruneTheme.colorScheme.onSurfaceVariant
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                StatTile {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 100
                    label: "Resources"
                    value: "128"
                    caption: "12 offline"
                    icon: "devices"
                }
                StatTile {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 100
                    label: "Open alerts"
                    value: "3"
                    icon: "warning"
                    accentColor: "#E53935"
                }
            }
            CopyableErrorMessage {
                Layout.fillWidth: true
                message: "Bad state: Missing runtime token for alice"
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: darkBox.implicitHeight + 16
                color: "black"
                CopyableErrorMessage {
                    id: darkBox
                    x: 8; y: 8
                    width: parent.width - 16
                    dark: true
                    maxLines: 6
                    message: "Stream failed: connection refused\nRetrying in 5 s"
                }
            }
            CopyableLogBox {
                Layout.fillWidth: true
                text: "daemon: running\nport: 7420"
                borderColor: KestruneTheme.colorScheme.primary
                Text { text: "daemon: running"; font: KestruneTheme.textTheme.bodySmall; color: KestruneTheme.colorScheme.onSurface }
                Text { text: "port: 7420"; font: KestruneTheme.textTheme.bodySmall; color: KestruneTheme.colorScheme.onSurface }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                SeverityBadge { severity: "critical" }
                SeverityBadge { severity: "high" }
                SeverityBadge { severity: "medium" }
                SeverityBadge { severity: "low" }
                SeverityBadge { severity: "informational" }
                SeverityBadge { severity: "critical"; dense: true }
                StatusPill { label: "Online"; color: "#2E7D32" }
                StatusPill { label: "Degraded"; color: "#FB8C00" }
                ContextChip { label: "Personal"; selected: window.personal; onToggled: window.personal = !window.personal }
                ContextChip { label: "Work"; selected: false }
            }
            RowLayout {
                spacing: 12
                AlertSuppressButton {}
                AlertSuppressButton { busy: true }
            }
            AlertSummarySection {
                Layout.fillWidth: true
                summary: '{"type":"health","reason":"unreachable","resource":"nas-01"}'
                expanded: true
            }
            AlertSuppressUntilPicker { id: picker }
        }

        ColumnLayout {
            Layout.preferredWidth: 420
            Layout.fillHeight: true
            Layout.alignment: Qt.AlignTop
            spacing: 12

            KestruneFilterSelector {
                options: [{value: "all", label: "All"}, {value: "enabled", label: "Enabled"},
                          {value: "disabled", label: "Disabled"}]
                selected: "enabled"
            }
            KestruneFilterSelector {
                id: openSelector
                options: [{value: "all", label: "All"}, {value: "enabled", label: "Enabled"},
                          {value: "disabled", label: "Disabled"}]
                selected: "enabled"
                Component.onCompleted: toggleExpanded()
            }
            KestruneGroupedFilterSelector {
                Layout.fillWidth: true
                groups: [
                    KestruneFilterGroupEntry { label: "Scope"; selected: window.scope
                        options: [{value: "all", label: "All"}, {value: "personal", label: "Personal"}, {value: "work", label: "Work"}]
                        onOptionSelected: (v) => window.scope = v },
                    KestruneFilterGroupEntry { label: "Health"; selected: "unhealthy"
                        options: [{value: "any", label: "Any"}, {value: "unhealthy", label: "Unhealthy"}] }
                ]
            }
            KestruneGroupedFilterSelector {
                Layout.fillWidth: true
                Component.onCompleted: toggleExpanded()
                groups: [
                    KestruneFilterGroupEntry { label: "Scope"; selected: window.scope
                        options: [{value: "all", label: "All"}, {value: "personal", label: "Personal"}, {value: "work", label: "Work"}] },
                    KestruneFilterGroupEntry { label: "Health"; selected: "unhealthy"
                        options: [{value: "any", label: "Any"}, {value: "healthy", label: "Healthy"}, {value: "unhealthy", label: "Unhealthy"}] }
                ]
            }
            KestruneMultiSelectGroupedFilterSelector {
                Layout.fillWidth: true
                tooltip: "Topology filters"
                clearable: true
                Component.onCompleted: toggleExpanded()
                groups: [
                    KestruneMultiSelectFilterGroupEntry { label: "Kind"; selected: window.kinds
                        options: [{value: "camera", label: "Cameras"}, {value: "light", label: "Lights"}, {value: "switch", label: "Switches"}] }
                ]
            }
            KestruneExpandableSearchField {
                value: "kitchen"
                hintText: "Search resources..."
            }
            KestruneExpandableSearchField {
                value: ""
                hintText: "Search resources..."
                Component.onCompleted: expand()
            }
            RowLayout {
                spacing: 24
                RadarScanLoader { size: 160; blipCount: 7 }
                KestruneAddFab { tooltip: "Add provider" }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            EmptyState {
                Layout.fillWidth: true
                Layout.fillHeight: true
                title: "No providers yet"
                message: "Add a provider to bring devices in."
                icon: "hub"
                action: Button { text: "Add provider"; font.capitalization: Font.MixedCase; highlighted: true }
            }
            EmptyState {
                Layout.fillWidth: true
                Layout.fillHeight: true
                title: "Could not load resources"
                message: "Exception: connection refused"
                icon: "error_outline"
                isError: true
            }
        }
    }

    KestruneSnackBarHost {
        anchors.fill: parent
        Component.onCompleted: KestruneMessenger.showSnackBar("Copied to clipboard", 60000)
    }

    function openPicker() {
        picker.open()
    }
    function openQr() {
        qr.open()
    }

    QrScanModal {
        id: qr
        text: "tuyaSmart--qrLogin?token=AY2Lx0Ujl7cpVO0xwhuQrN3Pvdb9ZCwW1nYJ"
        instruction: "Scan this code with the Smart Life app to sign in."
    }
}
