import QtQuick
import Kestrune.Shared

// The frame of the workflows and monitors tiles: what the daemon gave, or why there is nothing.
DashboardTileFrame {
    id: tile

    /// "loading", "failed", "unconfigured" or "data".
    property string status: "loading"
    property var rows: []
    property string failedText
    property string connectText
    property string noneText
    property Component delegate

    emptyText: status === "failed" ? failedText
               : status === "unconfigured" ? connectText : noneText
    empty: status !== "loading" && (status !== "data" || rows.length === 0)

    Item {
        width: parent.width
        implicitHeight: tile.status === "loading" ? 48 : list.implicitHeight
        height: implicitHeight
        KestruneCircularProgress {
            anchors.centerIn: parent
            visible: tile.status === "loading"
            running: visible
            size: 32
        }
        DashboardListCard {
            id: list
            width: parent.width
            visible: tile.status === "data"
            rows: tile.rows
            delegate: tile.delegate
        }
    }
}
